// One module graph for the event-store benchmark: the bench fills the same `events` that eventsOn reads.
export { events, eventsChanged, eventsOn } from '../web/src/model/store';
export { randomEvents, referenceScan } from '../web/tests/unit/storeFixtures';
