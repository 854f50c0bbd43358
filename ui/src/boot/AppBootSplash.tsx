// Covers the window with the pulsing logo while the app finds out who is signed in.
export function AppBootSplash() {
  return (
    <div className="app-boot-splash" role="status" aria-label="Loading">
      <img className="app-boot-splash-logo" src="/logo.svg" width={72} height={72} alt="" />
    </div>
  );
}
