import { describe, expect, it } from "vitest";
import { HostError } from "../host/hostError";
import { ApiError, errorMessage, errorMessageOrText, isOfflineError, offlineAwareMessage, replyCode } from "./apiError";

describe("ApiError", () => {
  it.each([
    [0, "connection refused", "offline", "Can't reach Vantlecor. Check your connection."],
    [401, "", "unauthorized", "Your session expired. Please sign in again."],
    [403, "", "forbidden", "You don't have permission for that."],
    [403, '{"message": "Only owners can do that."}', "forbidden", "Only owners can do that."],
    [404, "", "not_found", "That resource isn't available."],
    [429, "", "rate_limited", "Slow down a moment — too many requests. Try again shortly."],
    [500, "", "server", "Something went wrong on our end. Please try again."],
    [503, '{"message": "  ", "error": "Maintenance"}', "server", "Maintenance"],
    [422, '{"code": "email_taken"}', "client", "Request failed (email_taken)."],
    [400, "", "client", "Request failed."],
    [418, '{"message": 5, "error": ""}', "client", "Request failed."],
  ])("status %i with %j is %s: %s", (status, body, kind, userMessage) => {
    const error = new ApiError(status, body, replyCode(body));
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("ApiError");
    expect(error.kind).toBe(kind);
    expect(error.userMessage).toBe(userMessage);
  });

  it("names the status and the code in its message, and takes an explicit kind", () => {
    expect(new ApiError(422, "", "email_taken").message).toBe("API 422 [email_taken]");
    expect(new ApiError(404, "").message).toBe("API 404");
    expect(new ApiError(0, "x", undefined, "server").kind).toBe("server");
    expect(replyCode('{"code": 12}')).toBeUndefined();
    expect(replyCode("not json")).toBeUndefined();
  });
});

describe("error sentences for views", () => {
  const offline = new ApiError(0, "down");
  const forbidden = new ApiError(403, '{"error": "Not yours."}');
  it.each([
    ["errorMessage of an ApiError", errorMessage(forbidden), "Not yours."],
    ["errorMessage of anything else", errorMessage(new Error("x")), "Something went wrong. Please try again."],
    ["errorMessage with a fallback", errorMessage("text", "Couldn't save."), "Couldn't save."],
    ["a host sentence", errorMessageOrText("  Vault is locked.  "), "Vault is locked."],
    ["a blank host sentence", errorMessageOrText("   ", "Couldn't save."), "Couldn't save."],
    ["a host command's sentence", errorMessageOrText(new HostError("vault_unlock", " Vault is locked. ")), "Vault is locked."],
    [
      "a host command's object",
      errorMessageOrText(new HostError("cloud_refresh_jwt", { kind: "network", message: "connection refused" }), "Couldn't save."),
      "Couldn't save.",
    ],
    [
      "a host command that got no answer",
      errorMessageOrText(new HostError("vault_unlock", undefined, { cause: new TypeError("Failed to fetch") }), "Couldn't save."),
      "Couldn't save.",
    ],
    ["offline", offlineAwareMessage(offline), "You're offline. We'll load this when you're back online."],
    ["not offline", offlineAwareMessage(forbidden), "Not yours."],
    ["unknown failure while loading", offlineAwareMessage(null), "Couldn't load that. Please try again."],
  ])("%s", (_, actual, expected) => expect(actual).toBe(expected));

  it("knows an offline error", () => {
    expect(isOfflineError(offline)).toBe(true);
    expect(isOfflineError(forbidden)).toBe(false);
    expect(isOfflineError({ kind: "offline" })).toBe(false);
  });
});
