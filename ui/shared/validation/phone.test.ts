import { describe, expect, it } from 'vitest'
import { INVALID_PHONE_MESSAGE, isValidPhone, PHONE_MESSAGE } from './phone'

describe('isValidPhone', () => {
  it.each([
    // empty means "no phone", which is allowed
    ['', true],
    ['   ', true],
    // 7 to 15 digits with the allowed separators
    ['+420 (777) 123-456', true],
    ['555 000 0000', true],
    ['1234567', true],
    ['123456789012345', true],
    ['+1.555.000.0000', true],
    ['\t+1 555 000 0000\t', true],
    ['555\t000\t0000', true],
    // too few or too many digits
    ['12345', false],
    ['123456', false],
    ['+1 555 000 0000 0000 00', false],
    ['1234567890123456', false],
    // characters outside the rule, or "+" anywhere but first
    ['abc', false],
    ['555-0000x', false],
    ['++4201234567', false],
    ['420+1234567', false],
    ['12-34', false],
    ['+', false],
    ['+ - ( )', false],
    ['555/000/0000', false],
  ])('%j is %s', (text, valid) => expect(isValidPhone(text)).toBe(valid))

  it('its message names the digit range with an en dash', () => {
    expect(PHONE_MESSAGE).toBe('Enter a valid phone number (7\u201315 digits, optional leading +).')
    expect(INVALID_PHONE_MESSAGE).toBe(PHONE_MESSAGE)
  })
})
