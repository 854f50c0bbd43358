// The shared two-click button for destructive actions: the first click arms it, the second
// runs the action; leaving the button disarms it.
import { useState, type ReactNode } from "react";

export interface ConfirmDeleteButtonProps {
  onConfirm: () => void;
  className?: string;
  armedClassName?: string;
  children?: ReactNode;
  armedContent?: ReactNode;
  label?: string;
  confirmLabel?: string;
  disabled?: boolean;
}

function BinIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M3 6h18M8 6V4h8v2M6 6l1 14h10l1-14" />
    </svg>
  );
}

export function ConfirmDeleteButton({
  onConfirm,
  className,
  armedClassName,
  children,
  armedContent,
  label = "Delete",
  confirmLabel = "Click again to confirm",
  disabled,
}: ConfirmDeleteButtonProps) {
  const [armed, setArmed] = useState(false);
  const classes = [className, armed ? armedClassName : undefined].filter(Boolean).join(" ");
  return (
    <button
      type="button"
      className={classes || undefined}
      disabled={disabled}
      title={armed ? confirmLabel : label}
      aria-label={armed ? confirmLabel : label}
      onClick={() => {
        if (!armed) {
          setArmed(true);
          return;
        }
        setArmed(false);
        onConfirm();
      }}
      onBlur={() => setArmed(false)}
    >
      {armed ? (armedContent ?? <span className="cdb-armed-text">Delete?</span>) : (children ?? <BinIcon />)}
    </button>
  );
}
