// Steps through periods: "Previous", the period's label, "Next" (disabled without a next
// period) and "Today" when given. Without a previous action only the label shows.
export interface PeriodNavigatorProps {
  label: string;
  onPrevious?: () => void;
  onNext?: () => void;
  onToday?: () => void;
}

export function PeriodNavigator({ label, onPrevious, onNext, onToday }: PeriodNavigatorProps) {
  if (!onPrevious) return <div className="period-navigator">{label}</div>;
  return (
    <div className="period-navigator">
      <button type="button" onClick={onPrevious}>
        Previous
      </button>
      <span className="period-label">{label}</span>
      <button type="button" onClick={onNext} disabled={!onNext} style={onNext ? undefined : { opacity: 0.25 }}>
        Next
      </button>
      {onToday && (
        <button type="button" onClick={onToday}>
          Today
        </button>
      )}
    </div>
  );
}
