// The calendar screens' short texts of logged time.

/** "0m", "45m", "7h", "7h 5m": whole hours and the remaining whole minutes. */
export function formatHoursMinutes(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds))
  const hours = Math.floor(total / 3600)
  const minutes = Math.floor((total % 3600) / 60)
  if (hours === 0) return `${minutes}m`
  if (minutes === 0) return `${hours}h`
  return `${hours}h ${minutes}m`
}

/** "–" for nothing logged, else the hours to one decimal: "7.5h", "8h". */
export function formatHoursDecimal(seconds: number): string {
  if (seconds === 0) return '–'
  return `${Math.round((seconds / 3600) * 10) / 10}h`
}
