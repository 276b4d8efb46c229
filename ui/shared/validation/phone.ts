/** The text forms show when a phone number fails `isValidPhone` (en dash between 7 and 15). */
export const PHONE_MESSAGE = 'Enter a valid phone number (7–15 digits, optional leading +).'

/** Older name of `PHONE_MESSAGE`, kept for callers that already use it. */
export const INVALID_PHONE_MESSAGE = PHONE_MESSAGE

/**
 * The phone rule shared by registration, the profile form and the profile settings.
 * An empty text (blanks aside) is valid, since the phone is optional; otherwise an optional leading
 * "+" followed only by digits, white space, "-", ".", "(" and ")", holding 7 to 15 digits.
 */
export function isValidPhone(text: string): boolean {
  const trimmed = text.trim()
  if (trimmed === '') return true
  if (!/^\+?[0-9\s.()-]+$/.test(trimmed)) return false
  const digits = trimmed.replace(/\D/g, '').length
  return digits >= 7 && digits <= 15
}
