import { describe, expect, expectTypeOf, it } from "vitest";
import { hostInvoke } from "./bridge";

describe("the command map", () => {
  it("checks names, arguments and answers when the page is compiled", () => {
    // Never called: the type check of the tests fails when a call marked as an error compiles,
    // or when an answer's type changes.
    const compileOnly = () => {
      expectTypeOf(hostInvoke("cloud_get_jwt")).resolves.toEqualTypeOf<string | null>();
      expectTypeOf(hostInvoke("cloud_refresh_jwt", { apiBaseUrl: "x" })).resolves.toEqualTypeOf<{ token: string }>();
      expectTypeOf(hostInvoke("config_load")).resolves.toHaveProperty("cloud_inference").toHaveProperty("api_base_url").toBeString();
      // @ts-expect-error: a command missing from the map goes through hostInvokeUnchecked
      void hostInvoke("notes_list");
      // @ts-expect-error: the required argument is missing
      void hostInvoke("cloud_refresh_jwt");
      // @ts-expect-error: a misnamed argument
      void hostInvoke("cloud_refresh_jwt", { baseUrl: "x" });
      // @ts-expect-error: a command without arguments takes none
      void hostInvoke("cloud_get_jwt", { extra: 1 });
      // @ts-expect-error: an argument of the wrong type
      void hostInvoke("plugin:http|fetch_send", { rid: "1" });
      // @ts-expect-error: a value outside the argument's choices
      void hostInvoke("plugin:window|set_theme", { theme: "sepia" });
    };
    expect(compileOnly).toBeTypeOf("function");
  });
});
