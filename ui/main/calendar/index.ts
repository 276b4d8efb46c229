// What the calendar screen shares with the other screens: public holidays, the short time texts and
// the prefetch of a day's worklogs for the time log.
export { formatHoursDecimal, formatHoursMinutes } from './format'
export {
  FALLBACK_REGION,
  HOLIDAY_DATA_VERSION,
  computePublicHolidays,
  effectiveRegion,
  isCacheEntryUsable,
  loadPublicHolidays,
  normalizeRegionCode,
  toPublicHolidays,
  usePublicHolidays,
  type HolidayCacheEntry,
  type HolidayEntry,
  type PublicHolidays,
} from './holidays'
export { localDayBounds, prefetchDayRange } from './prefetch'
