import { minutesOf } from './dates';
import type { CalendarEvent } from './store';

/** Where one timed event of a day goes in its column. */
export interface LanePlacement {
  e: CalendarEvent;
  /** start, minutes since midnight */
  s: number;
  /** effective end, at least s + 30 (may pass 1440) */
  en: number;
  /** lane from the left, from 0 */
  lane: number;
  /** lanes of the event's cluster, at least 1 */
  n: number;
}

/**
 * One pass over a day's timed events, which must come in start order (as eventsOn gives them).
 * Overlapping events form a cluster; each takes the leftmost lane that is free at its start,
 * and every event of a cluster gets the same width, so the blocks line up.
 */
export function layoutLanes(events: CalendarEvent[]): LanePlacement[] {
  const out: LanePlacement[] = [];
  let cluster: LanePlacement[] = [];
  let clusterEnd = 0;
  const laneEnds: number[] = [];

  const close = () => {
    let n = 0;
    for (const p of cluster) if (p.lane >= n) n = p.lane + 1;
    for (const p of cluster) {
      p.n = n;
      out.push(p);
    }
    cluster = [];
  };

  for (const e of events) {
    const s = minutesOf(e.start);
    const en = Math.max(minutesOf(e.end || e.start), s + 30);
    if (cluster.length && s >= clusterEnd) {
      close();
      laneEnds.length = 0;
      clusterEnd = 0;
    }
    let lane = 0;
    while (lane < laneEnds.length && laneEnds[lane] > s) lane++;
    laneEnds[lane] = en;
    cluster.push({ e, s, en, lane, n: 1 });
    if (en > clusterEnd) clusterEnd = en;
  }
  if (cluster.length) close();
  return out;
}
