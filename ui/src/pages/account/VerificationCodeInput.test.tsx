// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { emptyCode, VerificationCodeInput } from "./VerificationCodeInput";

afterEach(cleanup);

function Harness({ initial = emptyCode() }: { initial?: string[] }) {
  const [code, setCode] = useState(initial);
  return (
    <>
      <VerificationCodeInput value={code} onChange={setCode} />
      <output data-testid="code">{code.map((d) => d || "_").join("")}</output>
    </>
  );
}

const box = (n: number) => screen.getByRole("textbox", { name: `Digit ${n}` });
const code = () => screen.getByTestId("code").textContent;

function paste(target: HTMLElement, text: string) {
  fireEvent.paste(target, { clipboardData: { getData: () => text } });
}

describe("VerificationCodeInput", () => {
  it("labels eight numeric boxes, four and four around the separator, and focuses the first", () => {
    render(<Harness />);
    const boxes = screen.getAllByRole("textbox");
    expect(boxes.map((b) => b.getAttribute("aria-label"))).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((n) => `Digit ${n}`));
    expect(boxes.every((b) => b.getAttribute("inputmode") === "numeric" && b.getAttribute("placeholder") === "·")).toBe(true);
    expect(screen.getByRole("group", { name: "Verification code" }).textContent).toBe("–");
    expect(document.activeElement).toBe(box(1));
  });

  it("takes digits only, keeps the last one typed into a box, and moves on after each", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.keyboard("1");
    expect(document.activeElement).toBe(box(2));
    await user.keyboard("x");
    expect(code()).toBe("1_______");
    expect(document.activeElement).toBe(box(2));
    await user.click(box(1));
    await user.keyboard("7");
    expect(code()).toBe("7_______");
    expect(document.activeElement).toBe(box(2));
    await user.click(box(1));
    await user.keyboard("a");
    expect(code()).toBe("7_______");
    expect(document.activeElement).toBe(box(1));
    await user.click(box(8));
    await user.keyboard("9");
    expect(code()).toBe("7______9");
  });

  it("goes back on Backspace in an empty box, and clears a filled one in place", async () => {
    const user = userEvent.setup();
    render(<Harness initial={["1", "2", "", "", "", "", "", ""]} />);
    await user.click(box(3));
    await user.keyboard("{Backspace}");
    expect(document.activeElement).toBe(box(2));
    await user.keyboard("{Backspace}");
    expect(code()).toBe("1_______");
    expect(document.activeElement).toBe(box(2));
    await user.click(box(1));
    await user.keyboard("{Backspace}{Backspace}");
    expect(code()).toBe("________");
    expect(document.activeElement).toBe(box(1));
  });

  it.each([
    ["eight digits", "12345678", "12345678"],
    ["a dash after the fourth", "1234-5678", "12345678"],
    ["spaces and words around them", " code: 1234 5678\n", "12345678"],
    ["seven digits", "1234567", null],
    ["nine digits", "123456789", null],
    ["no digits", "abcdefgh", null],
  ])("a paste of %s", (_, text, filled) => {
    render(<Harness initial={["9", "", "", "", "", "", "", ""]} />);
    paste(box(3), text);
    expect(code()).toBe(filled ?? "9_______");
    if (filled) expect(document.activeElement).toBe(box(8));
  });
});
