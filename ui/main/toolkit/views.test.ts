import { describe, expect, it } from 'vitest'
import { shortcutModifier, shortcutText } from './views'

describe('shortcut texts', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', '⌘'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Ctrl'],
  ])('the modifier under %s is %s', (agent, sign) => expect(shortcutModifier(agent)).toBe(sign))
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', '⌘I'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Ctrl+I'],
  ])('a shortcut under %s reads %s', (agent, text) => expect(shortcutText('I', agent)).toBe(text))
})
