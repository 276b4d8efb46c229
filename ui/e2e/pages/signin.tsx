// A test page of the first run's account screens as the set-up wizard hosts them: the title bar, the
// sign-in screens while nobody is signed in (or a password reset is under way), the profile form for
// a provider's user without a profile, and a plain "signed in" panel after. The hosted service's
// address and key come from this page's query (the fake service runs on a port chosen at test time).
import '../../shared/telemetry/buildInfo'
import '@mantine/core/styles.css'
import '../../shared/theme/global.css'
import '../../shared/theme/theme.css'
import { Stack, Text } from '@mantine/core'
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { AuthProvider, useAuth } from '../../main/auth/AuthProvider'
import { CompleteProfileForm, SignInScreen } from '../../main/signin'
import { createHostedClient } from '../../shared/hosted/client'
import { setHostedServiceFactory } from '../../shared/hosted/service'
import { shellStorageAdapter } from '../../shared/hosted/storageAdapter'
import { createSupabaseHosted } from '../../shared/hosted/supabaseAdapter'
import { createPageQueryClient, MAIN_PAGE_FRESH_MS } from '../../shared/query/client'
import { ThemedRoot, useRootPalette } from '../../shared/theme/ThemedRoot'
import { TitleBar } from '../../shared/ui/TitleBar'
import { udsReady } from '../../shared/uds/userData'

const params = new URLSearchParams(window.location.search)
setHostedServiceFactory(() =>
  createSupabaseHosted(
    createHostedClient({
      url: params.get('hosted') ?? '',
      anonKey: params.get('key') ?? '',
      storage: shellStorageAdapter(),
    }),
  ),
)

const noop = () => {}

function FirstRun() {
  const { user, profile, isInitialized, needsPasswordReset, needsProfileConfirmation } = useAuth()
  let content
  if (!isInitialized) content = null
  else if (user && needsProfileConfirmation) content = <CompleteProfileForm onConfirmed={noop} />
  else if (user && !needsPasswordReset) {
    content = (
      <Stack align="center" data-testid="signed-in">
        <Text data-testid="signed-in-email">{user.email}</Text>
        <Text data-testid="signed-in-name">{profile?.full_name ?? ''}</Text>
      </Stack>
    )
  } else content = <SignInScreen onAuthenticated={noop} logoAnimated={params.has('still')} />
  return (
    <Stack
      gap={0}
      h="100vh"
      style={{ background: 'var(--kv-bg-body)' }}
      data-testid="first-run"
      data-initialized={isInitialized}
    >
      <TitleBar hideMaximize />
      <Stack align="center" justify="center" style={{ flex: 1, overflow: 'auto' }} py="md">
        {content}
      </Stack>
    </Stack>
  )
}

function Root() {
  const palette = useRootPalette()
  return (
    <ThemedRoot palette={palette}>
      <AuthProvider>
        <FirstRun />
      </AuthProvider>
    </ThemedRoot>
  )
}

const cache = createPageQueryClient(MAIN_PAGE_FRESH_MS)

void udsReady().finally(() => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <QueryClientProvider client={cache}>
        <Root />
      </QueryClientProvider>
    </StrictMode>,
  )
})
