// A test page over the account session alone: the page's hosted client (its address and key from
// this page's own query, since the fake service runs on a port chosen at test time), the session in
// "auth-session.bin" through the shell's store, AuthProvider, and a few handles for the test.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { StrictMode, useEffect } from 'react'
import { createRoot } from 'react-dom/client'
import { AuthProvider, useAuth } from '../../main/auth/AuthProvider'
import { passwordSignIn, signInWithProvider } from '../../shared/hosted/accountApi'
import { createHostedClient } from '../../shared/hosted/client'
import { getHosted, requireUserId, setHostedServiceFactory } from '../../shared/hosted/service'
import { shellStorageAdapter } from '../../shared/hosted/storageAdapter'
import { createSupabaseHosted } from '../../shared/hosted/supabaseAdapter'
import { udsReady } from '../../shared/uds/userData'

declare global {
  interface Window {
    __kolvexAccount?: {
      providerSignIn: () => Promise<void>
      passwordSignIn: (email: string, password: string) => Promise<void>
      signOut: () => Promise<string>
      reads: { ok: number; failed: string[] }
    }
  }
}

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

const reads = { ok: 0, failed: [] as string[] }

function Probe() {
  const auth = useAuth()
  useEffect(() => {
    window.__kolvexAccount = {
      providerSignIn: () => signInWithProvider('google'),
      passwordSignIn: async (email, password) => {
        await passwordSignIn(email, password)
      },
      signOut: async () => (await auth.performLogout()).outcome,
      reads,
    }
  }, [auth])
  // With ?poll, the page reads the user's favourites every 300 ms, as the screens' queries would.
  useEffect(() => {
    if (!params.has('poll') || !auth.user) return
    const timer = setInterval(() => {
      void requireUserId()
        .then((id) => getHosted().tables.favorites.list(id))
        // The user has one favourite: an empty answer means the request went without the session.
        .then(
          (rows) => {
            if (rows.length === 1) reads.ok += 1
            else reads.failed.push(`${rows.length} rows`)
          },
          (error: unknown) => {
            reads.failed.push(String(error))
          },
        )
    }, 300)
    return () => clearInterval(timer)
  }, [auth.user])
  return (
    <dl data-testid="account">
      <dt>initialized</dt>
      <dd data-testid="initialized">{String(auth.isInitialized)}</dd>
      <dt>user</dt>
      <dd data-testid="user">{auth.user?.email ?? ''}</dd>
    </dl>
  )
}

const cache = new QueryClient({ defaultOptions: { queries: { retry: false } } })

void udsReady().finally(() => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <QueryClientProvider client={cache}>
        <AuthProvider>
          <Probe />
        </AuthProvider>
      </QueryClientProvider>
    </StrictMode>,
  )
})
