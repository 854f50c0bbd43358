// The resend countdown of the code pages: 60 seconds after a send, one tick a second, ended
// when the page goes.
import { useCallback, useEffect, useState } from "react";

export const resendWaitSeconds = 60;

export function useResendCountdown(): { remaining: number; start: () => void } {
  const [remaining, setRemaining] = useState(0);
  const running = remaining > 0;
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setRemaining((n) => Math.max(0, n - 1)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  const start = useCallback(() => setRemaining(resendWaitSeconds), []);
  return { remaining, start };
}
