// Asks the program to show a meeting's brief while the meeting is four to six minutes away.
// The program shows each event's brief once; this asks at every minute tick in the window.
import { useEffect, useRef } from "react";
import { hostInvoke } from "../host/bridge";
import type { MeetingBriefPayload } from "../host/commands";

export interface BriefCalendarEvent {
  id: string;
  title: string;
  /** The start, as an ISO text or milliseconds. */
  start: string | number;
  allDay?: boolean;
  attendees?: string | null;
  organizerEmail?: string | null;
}

export const briefTickMs = 60_000;

/** The briefs due at `now`: timed events starting in 4 to 6 minutes, inclusive. */
export function dueBriefs(events: readonly BriefCalendarEvent[], now: number): MeetingBriefPayload[] {
  const due: MeetingBriefPayload[] = [];
  for (const event of events) {
    if (event.allDay) continue;
    const start = typeof event.start === "number" ? event.start : Date.parse(event.start);
    if (!Number.isFinite(start)) continue;
    const minutes = (start - now) / 60_000;
    if (minutes < 4 || minutes > 6) continue;
    due.push({
      eventId: event.id,
      eventTitle: event.title,
      minutesUntil: Math.round(minutes),
      attendeesJson: event.attendees ?? null,
      organizerEmail: event.organizerEmail ?? null,
      unreadFromAttendees: 0,
      hasDraftForAttendee: false,
    });
  }
  return due;
}

const noEvents: readonly BriefCalendarEvent[] = [];

/** The calendar store's events; empty until the calendar view's store comes. */
export function useCalendarEvents(): readonly BriefCalendarEvent[] {
  return noEvents;
}

export function MeetingBriefScheduler({ useEvents = useCalendarEvents }: { useEvents?: () => readonly BriefCalendarEvent[] }) {
  const events = useEvents();
  const latest = useRef(events);
  useEffect(() => {
    latest.current = events;
  });
  useEffect(() => {
    const tick = () => {
      for (const payload of dueBriefs(latest.current, Date.now())) {
        hostInvoke("show_meeting_brief", { payload }).catch((error: unknown) =>
          console.warn("[MeetingBriefScheduler] show_meeting_brief failed:", error),
        );
      }
    };
    tick();
    const timer = setInterval(tick, briefTickMs);
    return () => clearInterval(timer);
  }, []);
  return null;
}
