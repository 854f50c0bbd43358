// The resend countdown of the code pages: 60 seconds after a send, one tick a second, ended
// when the page goes.
import { useCallback, useEffect, useState } from "react";

export const resendWaitSeconds = 60;

export function useResendCountdown(): { remaining: number; start: () => void } {
  const [remaining, setRemaining] = useState(0);
  useEffect(() => {
    if (remaining <= 0) return;
    const timer = setTimeout(() => setRemaining((n) => Math.max(0, n - 1)), 1000);
    return () => clearTimeout(timer);
  }, [remaining]);
  const start = useCallback(() => setRemaining(resendWaitSeconds), []);
  return { remaining, start };
}
