import { describe, expect, it } from 'vitest'
import { errorMessage } from './isNetworkError'

describe('errorMessage', () => {
  it.each<[string, unknown, string]>([
    ['an Error', new Error('Jira is down'), 'Jira is down'],
    ['a bridge rejection (a string)', 'Error: HTTP 403 Forbidden', 'HTTP 403 Forbidden'],
    ['an Error whose message starts with the prefix', new Error('Error: no connection'), 'no connection'],
    ['the prefix inside the text', 'Save failed. Error: quota', 'Save failed. Error: quota'],
    [
      'a thrown object with a message',
      { message: 'Error: Invalid login credentials', status: 400 },
      'Invalid login credentials',
    ],
    ['anything else', 42, '42'],
  ])('%s: %s', (_name, error, text) => expect(errorMessage(error)).toBe(text))
})
