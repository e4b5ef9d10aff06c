// One module graph for the view benchmark, so the bench fills the same `events` and state the views read.
export { renderMonth } from '../web/src/views/month';
export { renderWeek, renderDay } from '../web/src/views/timegrid';
export { renderAgenda } from '../web/src/views/agenda';
export { renderMiniMonth, renderUpcoming } from '../web/src/views/side';
export { events } from '../web/src/model/store';
export { state } from '../web/src/frame/state';
export { settings } from '../web/src/frame/settings';
export { withRules } from '../web/tests/unit/storeFixtures';
