// The drawer's and the form's duration text until the calendar's own lands.

/** "0m", "45m", "7h", "7h 5m": whole hours and the remaining whole minutes. */
export function formatHoursMinutes(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds))
  const hours = Math.floor(total / 3600)
  const minutes = Math.floor((total % 3600) / 60)
  if (hours === 0) return `${minutes}m`
  if (minutes === 0) return `${hours}h`
  return `${hours}h ${minutes}m`
}
