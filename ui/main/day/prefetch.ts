// One day's range loaded into the cache under the time log's key: the calendar's own.
export { prefetchDayRange } from '../calendar/prefetch'
