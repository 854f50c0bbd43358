import { describe, expect, it } from "vitest";
import { HostError, toHostError } from "./hostError";

describe("HostError", () => {
  it.each([
    ["a sentence", "Vault is locked.", "Vault is locked.", undefined, true],
    ["an object with kind and message", { kind: "rejected", message: "refresh token revoked" }, "refresh token revoked", "rejected", false],
    ["an object with a blank message", { kind: "network", message: "  " }, '{"kind":"network","message":"  "}', "network", false],
    ["an object whose kind is no text", { kind: 5, code: "x" }, '{"kind":5,"code":"x"}', undefined, false],
    ["null", null, "null", undefined, false],
    ["a number", 42, "42", undefined, false],
  ])("from %s", (_, payload, message, kind, isSentence) => {
    const error = new HostError("cmd", payload);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name: "HostError", command: "cmd", payload, message, kind, isSentence });
  });

  it("keeps a HostError, and wraps any other failure with its cause", () => {
    const own = new HostError("a", "no");
    expect(toHostError("b", own)).toBe(own);
    const cause = new TypeError("Failed to fetch");
    expect(toHostError("b", cause)).toMatchObject({ command: "b", message: "Failed to fetch", cause, payload: undefined, isSentence: false });
    expect(toHostError("b", "Command b not found")).toEqual(new HostError("b", "Command b not found"));
  });
});
