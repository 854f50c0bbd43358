// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDeleteButton } from "./ConfirmDeleteButton";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.body.appendChild(document.createElement("div"));
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function button() {
  return container.querySelector("button")!;
}

describe("ConfirmDeleteButton", () => {
  it("runs the action only on the second click, disarming after it", () => {
    const action = vi.fn();
    act(() => root.render(<ConfirmDeleteButton onConfirm={action} className="row-delete" armedClassName="is-armed" />));
    expect(button().type).toBe("button");
    expect(button().title).toBe("Delete");
    expect(button().getAttribute("aria-label")).toBe("Delete");
    expect(button().querySelector("svg")).not.toBeNull();
    act(() => button().click());
    expect(action).not.toHaveBeenCalled();
    expect(button().className).toBe("row-delete is-armed");
    expect(button().title).toBe("Click again to confirm");
    expect(button().querySelector(".cdb-armed-text")?.textContent).toBe("Delete?");
    act(() => button().click());
    expect(action).toHaveBeenCalledTimes(1);
    expect(button().className).toBe("row-delete");
    act(() => button().click());
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("losing focus between the clicks disarms it without running anything", () => {
    const action = vi.fn();
    act(() =>
      root.render(
        <>
          <ConfirmDeleteButton onConfirm={action} label="Remove note" confirmLabel="Sure?" armedContent="Really?">
            Remove
          </ConfirmDeleteButton>
          <input />
        </>,
      ),
    );
    expect(button().textContent).toBe("Remove");
    act(() => {
      button().focus();
      button().click();
    });
    expect(button().textContent).toBe("Really?");
    expect(button().getAttribute("aria-label")).toBe("Sure?");
    act(() => container.querySelector("input")!.focus());
    expect(button().title).toBe("Remove note");
    act(() => button().click());
    expect(action).not.toHaveBeenCalled();
  });

  it("a disabled button never arms or runs", () => {
    const action = vi.fn();
    act(() => root.render(<ConfirmDeleteButton onConfirm={action} disabled />));
    act(() => button().click());
    act(() => button().click());
    expect(action).not.toHaveBeenCalled();
    expect(button().title).toBe("Delete");
  });
});
