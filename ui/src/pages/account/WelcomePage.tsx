// "/welcome": the first look at what Orvane found in the inbox, shown once. Finishing records
// `has_seen_welcome` alone (a failed save still goes on) and goes to the home view.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { loadConfig, updateConfig } from "../../stores/settings";
import { useOnboardingStore, type FirstLookResult } from "../../stores/onboardingStore";

export const vipsShown = 5;

type Seen = { phase: "loading" } | { phase: "ready"; result: FirstLookResult | null };

const grouped = new Intl.NumberFormat("en-US");
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The result when it is complete and found anything at all. */
function usable(result: FirstLookResult | null): FirstLookResult | null {
  if (result?.status !== "complete") return null;
  return count(result.urgentCount) + count(result.canWaitCount) + count(result.noiseCount) > 0 ? result : null;
}

async function firstLook(): Promise<FirstLookResult | null> {
  const store = useOnboardingStore.getState();
  if (store.firstLookResult?.status === "complete") return store.firstLookResult;
  await store.loadFirstLookResult();
  const loaded = useOnboardingStore.getState().firstLookResult;
  return loaded?.status === "complete" ? loaded : null;
}

function newsletterCount(detected: unknown): number {
  if (Array.isArray(detected)) return detected.length;
  return count(detected);
}

export function WelcomePage() {
  const navigate = useNavigate();
  const [seen, setSeen] = useState<Seen>({ phase: "loading" });
  const [finishing, setFinishing] = useState(false);

  useEffect(() => {
    let gone = false;
    void (async () => {
      const record = await loadConfig().catch(() => null);
      if (gone) return;
      if (record?.has_seen_welcome === true) {
        void navigate("/home", { replace: true });
        return;
      }
      const result = await firstLook();
      if (!gone) setSeen({ phase: "ready", result: usable(result) });
    })();
    return () => {
      gone = true;
    };
  }, [navigate]);

  const finish = async () => {
    setFinishing(true);
    try {
      await updateConfig({ has_seen_welcome: true });
    } catch (error) {
      console.warn("[WelcomePage] couldn't record the welcome as seen:", error);
    }
    void navigate("/home", { replace: true });
  };

  if (seen.phase === "loading") {
    return (
      <div className="welcome-page" data-route="welcome">
        <span className="loading-dot" role="status" aria-label="Loading" />
      </div>
    );
  }

  const result = seen.result;
  if (!result) {
    return (
      <div className="welcome-page" data-route="welcome">
        <div className="welcome-card">
          <h1>Orvane is ready.</h1>
          <p>Connect a channel to let Orvane start watching your inbox.</p>
          <div className="welcome-actions">
            <button type="button" className="account-submit" onClick={() => void navigate("/settings/channels")}>
              Connect channels →
            </button>
            <button type="button" className="account-text-button" disabled={finishing} onClick={() => void finish()}>
              Skip for now
            </button>
          </div>
        </div>
      </div>
    );
  }

  const vips = (result.topContacts ?? []).filter((c) => c.suggestedVip);
  const draft = result.sampleDrafts?.[0];
  const newsletters = newsletterCount(result.newslettersDetected);
  return (
    <div className="welcome-page" data-route="welcome">
      <div className="welcome-card">
        <h1>Orvane has read your inbox.</h1>
        <p>Scanned {grouped.format(count(result.totalScanned))} messages. Here's what we found.</p>
        <section className="welcome-section" aria-label="Your inbox">
          <h2>📬 Your inbox</h2>
          <div className="welcome-counts">
            {(
              [
                ["urgent", result.urgentCount],
                ["important", result.canWaitCount],
                ["noise", result.noiseCount],
              ] as const
            ).map(([label, n]) => (
              <div key={label} className="welcome-count">
                <strong>{grouped.format(count(n))}</strong> <span>{label}</span>
              </div>
            ))}
          </div>
        </section>
        {vips.length > 0 ? (
          <section className="welcome-section" aria-label="Your VIPs">
            <h2>👤 Your VIPs</h2>
            <ul className="welcome-vips">
              {vips.slice(0, vipsShown).map((c) => {
                const n = count(c.messageCount);
                return (
                  <li key={c.email || c.name}>
                    <span className="welcome-initial">{(c.name || c.email || "?").charAt(0).toUpperCase()}</span>
                    <span className="welcome-vip-name">{c.name || c.email}</span>
                    <span className="welcome-vip-count">
                      {n} msg{n === 1 ? "" : "s"}
                    </span>
                  </li>
                );
              })}
            </ul>
            {vips.length > vipsShown ? <p className="welcome-more">+{vips.length - vipsShown} more</p> : null}
          </section>
        ) : null}
        {draft ? (
          <section className="welcome-section" aria-label="First draft ready">
            <h2>📝 First draft ready</h2>
            <p>
              Orvane drafted a reply to <strong>{draft.senderName}</strong>'s email about <em>"{draft.subject}"</em>
            </p>
            <button type="button" className="account-text-button" disabled={finishing} onClick={() => void finish()}>
              Review draft →
            </button>
          </section>
        ) : null}
        {newsletters > 0 ? (
          <section className="welcome-section" aria-label="Newsletters quieted">
            <h2>🗞 Newsletters quieted</h2>
            <p>
              {newsletters} {plural(newsletters, "newsletter", "newsletters")} moved to Can Wait. They won't interrupt you.
            </p>
          </section>
        ) : null}
        <button type="button" className="account-submit" disabled={finishing} onClick={() => void finish()}>
          {finishing ? "Opening Orvane…" : "Go to Orvane →"}
        </button>
      </div>
    </div>
  );
}
