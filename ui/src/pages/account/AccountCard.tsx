// The frame of every account page: the card with the logo and the product's name, the page's
// heading and lead, and the account error in its red box; the form fields; and the links
// between the pages.
import type { InputHTMLAttributes, ReactNode } from "react";
import { Link } from "react-router";
import { useAuthStore } from "../../stores/authStore";

interface CardProps {
  /** The page's route name, for the tests that read which page shows. */
  route: string;
  title: string;
  lead: ReactNode;
  error?: string | null;
  children: ReactNode;
}

export function AccountCard({ route, title, lead, error, children }: CardProps) {
  return (
    <div className="account-page" data-route={route}>
      <div className="account-card">
        <div className="account-brand">
          <img src="/logo.svg" width={44} height={44} alt="" />
          <span className="account-brand-name">
            Vantlecor<span className="account-brand-suffix">.ai</span>
          </span>
        </div>
        <h1 className="account-title">{title}</h1>
        <p className="account-lead">{lead}</p>
        {error ? (
          <div className="account-error" role="alert">
            {error}
          </div>
        ) : null}
        {children}
      </div>
    </div>
  );
}

/** A link to another account page; the account error stays behind on the page it belongs to. */
export function AccountLink({ to, children }: { to: string; children: ReactNode }) {
  return (
    <Link to={to} className="account-link" onClick={() => useAuthStore.setState({ error: null })}>
      {children}
    </Link>
  );
}

interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> {
  label: string;
  value: string;
  onChange: (value: string) => void;
}

/** A required text field of an account form, labelled. */
export function AccountField({ label, value, onChange, ...input }: FieldProps) {
  return (
    <label className="account-field">
      <span>{label}</span>
      <input required {...input} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
