// Sign-in with Google or Apple in the system browser. The provider's page is opened with open_url;
// the loopback relay hands the result back as "oauth-callback", which the account session provider
// takes up. This block only shows the waiting state and returns to the buttons when the relayed
// result reports an error.
import { Anchor, Button, Group, Loader, Stack, Text } from '@mantine/core'
import { IconBrandApple, IconBrandGoogle } from '@tabler/icons-react'
import { useState } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { signInWithProvider } from '../../shared/hosted/accountApi'
import type { SignInProvider } from '../../shared/hosted/port'

const PROVIDER_NAMES: Record<SignInProvider, string> = { google: 'Google', apple: 'Apple' }

export interface BrowserSignInState {
  waiting: boolean
  completing: boolean
  providerName: string
  start: (provider: SignInProvider) => void
  cancel: () => void
}

/** Whether a relayed result reports a failure (its payload carries "error"). */
export function relayedError(payload: unknown): boolean {
  return payload !== null && typeof payload === 'object' && 'error' in payload
}

/**
 * The browser sign-in's state, held by the screen so that it survives a switch between the login
 * and register steps. `fail` shows a failure to start; `clearError` clears the shown error.
 */
export function useBrowserSignIn(fail: (failure: unknown) => void, clearError: () => void): BrowserSignInState {
  const [waiting, setWaiting] = useState(false)
  const [completing, setCompleting] = useState(false)
  const [providerName, setProviderName] = useState(PROVIDER_NAMES.google)

  useNativeEvent('oauth-callback', (payload) => {
    if (relayedError(payload)) {
      setWaiting(false)
      setCompleting(false)
    } else {
      setCompleting(true)
    }
  })

  const start = (provider: SignInProvider) => {
    clearError()
    setProviderName(PROVIDER_NAMES[provider])
    setWaiting(true)
    setCompleting(false)
    signInWithProvider(provider).catch((failure: unknown) => {
      setWaiting(false)
      setCompleting(false)
      fail(failure)
    })
  }

  // Cancelling only stops waiting here: a result that still arrives is taken by the session provider.
  const cancel = () => {
    setWaiting(false)
    setCompleting(false)
  }

  return { waiting, completing, providerName, start, cancel }
}

export function BrowserSignIn({ state }: { state: BrowserSignInState }) {
  if (state.waiting) {
    return (
      <Stack align="center" gap={6} data-testid="browser-sign-in-waiting">
        <Group gap={8}>
          <Loader size="xs" />
          <Text size="sm">
            {state.completing ? 'Completing sign-in…' : `Waiting for ${state.providerName} sign-in…`}
          </Text>
        </Group>
        <Anchor component="button" type="button" size="sm" onClick={state.cancel}>
          Cancel
        </Anchor>
      </Stack>
    )
  }
  return (
    <Stack gap="xs">
      <Button
        variant="default"
        fullWidth
        leftSection={<IconBrandGoogle size={18} />}
        onClick={() => state.start('google')}
      >
        Continue with Google
      </Button>
      <Button
        variant="default"
        fullWidth
        leftSection={<IconBrandApple size={18} />}
        onClick={() => state.start('apple')}
      >
        Continue with Apple
      </Button>
    </Stack>
  )
}
