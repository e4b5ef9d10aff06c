// One module graph for the sync benchmark: the engine and the store it fills.
export { Syncer } from '../web/src/sync/engine';
export { events, loadEvents, setBackend, updateEvent } from '../web/src/model/store';
