// One module graph for the search benchmark, so the bench fills the same `events` that runSearch reads.
export { runSearch } from '../web/src/interaction/search';
export { events } from '../web/src/model/store';
