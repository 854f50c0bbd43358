// Stands in for a window's view until that view exists.
export function WindowPlaceholder({ label }: { label: string }) {
  return <div className="window-placeholder" data-testid={`window-root-${label}`} data-window={label} />;
}
