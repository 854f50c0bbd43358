// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { loadCaptcha, resetCaptchaForTests, type CaptchaApi } from "./captcha";

const scripts = () => [...document.head.querySelectorAll("script")];
const widget: CaptchaApi = { render: () => "w", remove: () => undefined };

afterEach(() => {
  resetCaptchaForTests();
  document.head.innerHTML = "";
});

describe("the captcha loader", () => {
  it("adds the provider's script once, explicit and asynchronous, and shares its widget", async () => {
    const first = loadCaptcha();
    const second = loadCaptcha();
    expect(scripts()).toHaveLength(1);
    const [script] = scripts();
    expect(script.src).toBe("https://captcha.test/v0/api.js?render=explicit");
    expect(script.async).toBe(true);
    window.turnstile = widget;
    script.dispatchEvent(new Event("load"));
    expect(await first).toBe(widget);
    expect(await second).toBe(widget);
    expect(await loadCaptcha()).toBe(widget);
    expect(scripts()).toHaveLength(1);
  });

  it("uses a widget object already on the page without loading anything", async () => {
    window.turnstile = widget;
    expect(await loadCaptcha()).toBe(widget);
    expect(scripts()).toHaveLength(0);
  });

  it.each([
    ["fails to load", (script: HTMLScriptElement) => script.dispatchEvent(new Event("error")), "the captcha script failed to load"],
    ["loads without its widget", (script: HTMLScriptElement) => script.dispatchEvent(new Event("load")), "the captcha script loaded without its widget"],
  ])("a script that %s is an error, and the next page tries again", async (_, settle, message) => {
    const failed = loadCaptcha();
    settle(scripts()[0]);
    await expect(failed).rejects.toThrow(message);
    expect(scripts()).toHaveLength(0);
    void loadCaptcha().catch(() => undefined);
    expect(scripts()).toHaveLength(1);
  });
});
