// The drawer's and the form's duration text: the calendar's own.
export { formatHoursMinutes } from '../calendar/format'
