// Eight boxes for an eight-digit e-mail code: four, a separator, four. Only digits go in; a box
// keeps the last digit typed into it and the focus moves on; Backspace in an empty box goes
// back; a paste that holds exactly eight digits once everything else is removed fills every box.
import { useEffect, useRef, type ClipboardEvent, type KeyboardEvent } from "react";

export const codeLength = 8;

/** Eight empty boxes. */
export function emptyCode(): string[] {
  return Array.from({ length: codeLength }, () => "");
}

/** The code's digits, when `text` holds exactly eight once every non-digit is removed. */
export function codeFromText(text: string): string[] | null {
  const digits = text.replace(/\D/g, "");
  return digits.length === codeLength ? digits.split("") : null;
}

export function isCodeComplete(code: readonly string[]): boolean {
  return code.length === codeLength && code.every((d) => /^\d$/.test(d));
}

/** The digit just typed into a box that held `before` and now holds `value`; null for anything else. */
function typedDigit(before: string, value: string): string | null {
  if (!/^\d+$/.test(value)) return null;
  if (value.length === 1) return value;
  if (value.length === 2 && before !== "") {
    if (value[0] === before) return value[1];
    if (value[1] === before) return value[0];
  }
  return value[value.length - 1];
}

interface Props {
  value: readonly string[];
  onChange: (code: string[]) => void;
  disabled?: boolean;
  autoFocus?: boolean;
  label?: string;
}

export function VerificationCodeInput({ value, onChange, disabled = false, autoFocus = true, label = "Verification code" }: Props) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);

  useEffect(() => {
    if (autoFocus) boxes.current[0]?.focus();
  }, [autoFocus]);

  const change = (at: number, text: string) => {
    const before = value[at] ?? "";
    if (text === "") {
      const next = [...value];
      next[at] = "";
      onChange(next);
      return;
    }
    const digit = typedDigit(before, text);
    if (digit === null) return;
    const next = [...value];
    next[at] = digit;
    onChange(next);
    boxes.current[at + 1]?.focus();
  };

  const keyDown = (at: number, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace" && (value[at] ?? "") === "" && at > 0) {
      event.preventDefault();
      boxes.current[at - 1]?.focus();
    }
  };

  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const code = codeFromText(event.clipboardData.getData("text"));
    if (!code) return;
    onChange(code);
    boxes.current[codeLength - 1]?.focus();
  };

  const box = (at: number) => (
    <input
      key={at}
      ref={(element) => {
        boxes.current[at] = element;
      }}
      className="code-digit"
      type="text"
      inputMode="numeric"
      autoComplete={at === 0 ? "one-time-code" : "off"}
      placeholder="·"
      aria-label={`Digit ${at + 1}`}
      value={value[at] ?? ""}
      disabled={disabled}
      onChange={(event) => change(at, event.target.value)}
      onKeyDown={(event) => keyDown(at, event)}
      onPaste={paste}
    />
  );

  const half = codeLength / 2;
  return (
    <div className="code-input" role="group" aria-label={label}>
      {Array.from({ length: half }, (_, i) => box(i))}
      <span className="code-separator" aria-hidden="true">
        –
      </span>
      {Array.from({ length: half }, (_, i) => box(half + i))}
    </div>
  );
}
