// The Exclude Websites sub-tab: domains whose pages are never captured, checked as typed.
import { useState } from "react";
import { checkDomain } from "./privacyLogic";

export interface ExcludeWebsitesProps {
  domains: readonly string[];
  onChange: (next: string[]) => void;
}

export function ExcludeWebsites({ domains, onChange }: ExcludeWebsitesProps) {
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const add = () => {
    const checked = checkDomain(typed);
    if ("error" in checked) {
      setError(checked.error);
      return;
    }
    if (!domains.some((d) => d.toLowerCase() === checked.domain)) onChange([...domains, checked.domain]);
    setTyped("");
  };
  return (
    <div className="privacy-websites">
      <div className="privacy-add-row">
        <input
          placeholder="example.com or *.example.com"
          value={typed}
          onChange={(e) => {
            setTyped(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => e.key === "Enter" && add()}
        />
        <button type="button" className="btn-secondary" onClick={add}>
          Add
        </button>
      </div>
      {error && (
        <p className="privacy-error" role="alert">
          {error}
        </p>
      )}
      <p className="settings-hint">
        An entry excludes the site and all its subdomains. A leading &quot;*.&quot; works too, but isn&apos;t required.
      </p>
      {domains.length === 0 ? (
        <p className="privacy-empty">No websites excluded. Add one above to skip captures from it.</p>
      ) : (
        <ul className="privacy-domain-list">
          {domains.map((domain) => (
            <li key={domain} className="privacy-domain-row">
              <span className="privacy-app-icon" aria-hidden="true">
                {domain.startsWith("*.") ? "*" : "•"}
              </span>
              <span className="privacy-domain">{domain}</span>
              <button
                type="button"
                className="btn-icon"
                aria-label={`Remove ${domain}`}
                onClick={() => onChange(domains.filter((d) => d !== domain))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
