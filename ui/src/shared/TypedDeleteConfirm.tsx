// The typed confirmation before a permanent deletion: the word DELETE typed in the box enables
// the delete button (Enter works too); "Cancel" backs out.
export function confirmed(typed: string): boolean {
  return typed.trim() === "DELETE";
}

export interface TypedDeleteConfirmProps {
  typed: string;
  onTyped: (text: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
  /** While the deletion runs: both buttons disabled and the delete button says so. */
  busy?: boolean;
}

export function TypedDeleteConfirm({ typed, onTyped, onConfirm, onCancel, busy = false }: TypedDeleteConfirmProps) {
  const ready = confirmed(typed) && !busy;
  return (
    <>
      <label className="privacy-confirm">
        Type DELETE to confirm
        <input
          placeholder="DELETE"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={typed}
          onChange={(e) => onTyped(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && ready && onConfirm()}
        />
      </label>
      <button type="button" className="btn-danger" disabled={!ready} onClick={onConfirm}>
        {busy ? "Deleting…" : "Delete permanently"}
      </button>
      <button type="button" className="btn-secondary" disabled={busy} onClick={onCancel}>
        Cancel
      </button>
    </>
  );
}
