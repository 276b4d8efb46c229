/** The text forms show when a phone number fails `isValidPhone`. */
export const INVALID_PHONE_MESSAGE = 'Enter a valid phone number (7–15 digits, optional leading +).'

/**
 * An empty text (blanks aside) is valid; otherwise an optional leading "+" followed only by digits,
 * blanks, "-", ".", "(" and ")", holding 7 to 15 digits.
 */
export function isValidPhone(text: string): boolean {
  const trimmed = text.trim()
  if (trimmed === '') return true
  if (!/^\+?[0-9 .()-]+$/.test(trimmed)) return false
  const digits = trimmed.replace(/\D/g, '').length
  return digits >= 7 && digits <= 15
}
