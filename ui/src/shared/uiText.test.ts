import { describe, expect, it } from "vitest";
import { uiText } from "./uiText";

describe("uiText", () => {
  it.each([
    ["without options the key itself", uiText("auth.offlineGrace.signInAgain"), "auth.offlineGrace.signInAgain"],
    [
      "the default text with its placeholder filled",
      uiText("ambient.signalrState.reconnecting.default", { defaultValue: "Reconnecting in {{seconds}} s…", seconds: 5 }),
      "Reconnecting in 5 s…",
    ],
    [
      "a placeholder without its option stays",
      uiText("k", { defaultValue: "Hello {{name}}, {{ count }} {{count}}" }),
      "Hello {{name}}, {{ count }} {{count}}",
    ],
    ["a null option leaves its placeholder", uiText("k", { defaultValue: "{{a}}-{{b_2}}", a: null, b_2: false }), "{{a}}-false"],
    [
      "an object or function option leaves its placeholder",
      uiText("k", { defaultValue: "{{o}} {{f}} {{n}}", o: { a: 1 }, f: () => "x", n: 10n }),
      "{{o}} {{f}} 10",
    ],
    ["options without a default fill the key", uiText("Due {{when}}", { when: "today" }), "Due today"],
    ["a default that is not text is ignored", uiText("key.{{x}}", { defaultValue: 12, x: 0 }), "key.0"],
    ["every placeholder of one name is filled", uiText("k", { defaultValue: "{{n}}/{{n}}", n: 3 }), "3/3"],
  ])("%s", (_, actual, expected) => expect(actual).toBe(expected));
});
