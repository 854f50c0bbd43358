// The "Delete data" tool: categories and a time range, a review that counts what matches, and
// a typed confirmation before the permanent deletion.
import { useReducer, useRef, useState } from "react";
import { hostInvoke } from "../../host/bridge";
import { HostError } from "../../host/hostError";
import { TypedDeleteConfirm } from "../../shared/TypedDeleteConfirm";
import {
  categories,
  confirmed,
  countTotal,
  defaultScope,
  deleteStep,
  idle,
  items,
  rangeBounds,
  rangeLabel,
  ranges,
  type RangeKey,
  type Scope,
} from "./privacyLogic";

function errorText(reason: unknown): string {
  return reason instanceof HostError || reason instanceof Error ? reason.message : String(reason);
}

export function DeleteData() {
  const [scope, setScope] = useState<Scope>(defaultScope);
  const [range, setRange] = useState<RangeKey>("hour");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [typed, setTyped] = useState("");
  const [state, dispatch] = useReducer(deleteStep, idle);
  // Answers of a review or deletion started before the latest change are dropped.
  const generation = useRef(0);

  const changed = () => {
    generation.current++;
    setTyped("");
    dispatch({ type: "changed" });
  };
  const anySelected = categories.some((c) => scope[c.key]);
  const customEmpty = range === "custom" && from.trim() === "" && to.trim() === "";
  const label = rangeLabel(range);

  const review = () => {
    const mine = ++generation.current;
    setTyped("");
    dispatch({ type: "review" });
    const { since, until } = rangeBounds(range, new Date(), from, to);
    hostInvoke("count_privacy_data", { scope, since, until }).then(
      (counts) => mine === generation.current && dispatch({ type: "counted", counts }),
      (reason) => mine === generation.current && dispatch({ type: "countFailed", error: errorText(reason) }),
    );
  };
  const remove = () => {
    if (!confirmed(typed) || state.phase !== "reviewing" || !state.counts) return;
    const mine = ++generation.current;
    dispatch({ type: "confirm" });
    const { since, until } = rangeBounds(range, new Date(), from, to);
    hostInvoke("delete_privacy_data", { scope, since, until }).then(
      (counts) => mine === generation.current && dispatch({ type: "deleted", counts }),
      (reason) => mine === generation.current && dispatch({ type: "deleteFailed", error: errorText(reason) }),
    );
  };

  const error = state.phase === "idle" || state.phase === "reviewing" ? state.error : null;
  const reviewButton = (
    <button type="button" className="btn-secondary" disabled={!anySelected || customEmpty} onClick={review}>
      Review deletion
    </button>
  );

  return (
    <section className="settings-section privacy-delete">
      <h3>Delete data</h3>
      <p className="settings-hint">
        Deletion is permanent. It removes what Vantlecor stored in the chosen categories and time range, search index
        included.
      </p>
      <div className="privacy-categories">
        {categories.map((c) => (
          <label key={c.key} className="privacy-category">
            <input
              type="checkbox"
              checked={scope[c.key]}
              onChange={(e) => {
                const on = e.target.checked;
                setScope((s) => ({ ...s, [c.key]: on }));
                changed();
              }}
            />
            <span className="privacy-category-label">{c.label}</span>
            <span className="settings-hint">{c.hint}</span>
          </label>
        ))}
      </div>
      {!anySelected && <p className="privacy-hint">Select at least one category above.</p>}
      <div className="privacy-ranges" role="radiogroup" aria-label="Time range">
        {ranges.map((r) => (
          <label key={r.key} className="privacy-range">
            <input
              type="radio"
              name="privacy-range"
              checked={range === r.key}
              onChange={() => {
                setRange(r.key);
                changed();
              }}
            />
            {r.label}
          </label>
        ))}
      </div>
      {range === "custom" && (
        <div className="privacy-custom-range">
          <label>
            From
            <input
              type="datetime-local"
              value={from}
              onChange={(e) => {
                setFrom(e.target.value);
                changed();
              }}
            />
          </label>
          <label>
            To
            <input
              type="datetime-local"
              value={to}
              onChange={(e) => {
                setTo(e.target.value);
                changed();
              }}
            />
          </label>
        </div>
      )}
      {error && (
        <p className="privacy-error" role="alert">
          {error}
        </p>
      )}
      <div className="privacy-delete-tool" data-phase={state.phase}>
        {state.phase === "idle" && reviewButton}
        {state.phase === "done" && (
          <>
            <p className="privacy-result">Deleted {items(state.result)}.</p>
            {reviewButton}
          </>
        )}
        {state.phase === "reviewing" && state.counts === null && <p>Checking how much matches…</p>}
        {state.phase === "reviewing" && state.counts !== null && countTotal(state.counts) === 0 && (
          <>
            <p className="privacy-nothing">Nothing matches that selection for {label}.</p>
            <button type="button" className="btn-secondary" onClick={() => dispatch({ type: "cancel" })}>
              Back
            </button>
          </>
        )}
        {state.phase === "reviewing" && state.counts !== null && countTotal(state.counts) > 0 && (
          <>
            <p className="privacy-question">
              Permanently delete {items(countTotal(state.counts))} from {label.toLowerCase()}?
            </p>
            <ul className="privacy-breakdown">
              {categories
                .filter((c) => scope[c.key] && (state.counts?.[c.key] ?? 0) > 0)
                .map((c) => (
                  <li key={c.key}>
                    {(state.counts?.[c.key] ?? 0).toLocaleString()} — {c.label}
                  </li>
                ))}
            </ul>
            <TypedDeleteConfirm
              typed={typed}
              onTyped={setTyped}
              onConfirm={remove}
              onCancel={() => dispatch({ type: "cancel" })}
            />
          </>
        )}
        {state.phase === "deleting" && <p>Deleting…</p>}
      </div>
    </section>
  );
}
