// The first-run flow of the main window: sign in (and confirm a provider user's profile), connect Jira
// or have the connection the hosted vault keeps restored, meet the Jira identity, the browser-extension
// offer, and a first indexing of the issues; then the gate enters the main application.
import { Button, Stack, Text, Title } from '@mantine/core'
import { useCallback, useEffect, useReducer, useRef, type ReactNode } from 'react'
import type { CurrentUserDto } from '../../shared/bridge'
import { getCurrentUser, setTrayAvailable } from '../../shared/commands/client'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { usePalette } from '../../shared/theme/usePalette'
import { LoadingButton } from '../../shared/ui/LoadingButton'
import { KolvexLogoFull } from '../../shared/ui/Logo'
import { Snackbar, SnackbarArea } from '../../shared/ui/Snackbar'
import { TitleBar } from '../../shared/ui/TitleBar'
import { useAuth } from '../auth/AuthProvider'
import { CompleteProfileForm, SignInScreen } from '../signin'
import { ConnectionFields } from '../connections/ConnectionFields'
import { JiraAvatar } from '../connections/JiraIdentity'
import { ConnectionProviderPicker } from '../connections/ProviderPicker'
import { isConnection, storeValues, testValues, upsertVaultCopy } from '../connections/store'
import { ExtensionStep } from './ExtensionStep'
import { IndexingStep } from './IndexingStep'
import { EXTENSION_POLL_MS, isLiveHeartbeat, readHeartbeat, routeAfterSignIn } from './steps'
import { TROPHY_BOX, TrophyAnimation } from './TrophyAnimation'
import { useStepChange } from './useStepChange'
import { initialWizardState, reduceWizard, type WizardAction, type WizardState } from './wizardModel'

export interface SetupWizardProps {
  /** Called once, after the indexing step's closing animation. */
  onComplete: () => void
}

/** How long a message stays in its snackbar. */
export const MESSAGE_MS = 2_000
/** The connect button keeps spinning through the step's fade. */
const CONNECTING_HOLD_MS = 500

export function SetupWizard({ onComplete }: SetupWizardProps) {
  const { user, profile, needsProfileConfirmation, needsPasswordReset, isInitialized } = useAuth()
  // A provider's user is routed once the profile is known (read, or found missing).
  const providerUser = user !== null && (user.app_metadata.provider ?? 'email') !== 'email'
  const accountKnown =
    isInitialized &&
    user !== null &&
    !needsPasswordReset &&
    (!providerUser || profile !== null || needsProfileConfirmation)
  const palette = usePalette()
  const { step, visible, go, stepRef, targetRef } = useStepChange('login')
  const [state, apply] = useReducer(reduceWizard, user?.email ?? '', initialWizardState)
  const { values, connecting, jiraUser, wordmarkShown, extension, errorText, successText, trophyRun } = state
  // The key handler and the connect read whether a connect is under way before React renders it:
  // every action is applied here at once as well, by the same pure function.
  const model = useRef<WizardState>(state)
  const dispatch = useCallback((action: WizardAction) => {
    model.current = reduceWizard(model.current, action)
    apply(action)
  }, [])
  const startedAt = useRef(Date.now())
  const checkInFlight = useRef(false)
  const refreshStarted = useRef(false)
  const routing = useRef(false)
  const indexingEntered = useRef(false)
  const completed = useRef(false)

  const showMessage = useCallback(
    (text: string, kind: 'error' | 'success') => dispatch({ type: 'message', text, kind }),
    [dispatch],
  )
  const hideError = useCallback(() => dispatch({ type: 'error-hidden' }), [dispatch])
  const hideSuccess = useCallback(() => dispatch({ type: 'success-hidden' }), [dispatch])

  const enterIndexing = useCallback(() => {
    if (indexingEntered.current) return
    indexingEntered.current = true
    setTrayAvailable(true).catch((error: unknown) => console.warn('[setup] set_tray_available failed:', error))
    checkInFlight.current = false
    go('indexing')
  }, [go])

  const route = useCallback(
    async (profileConfirmed = false) => {
      if (routing.current || !user || !accountKnown) return
      routing.current = true
      try {
        const target = await routeAfterSignIn(user, needsProfileConfirmation && !profileConfirmed)
        if (target === null) return
        if (target !== 'profile-confirmation') dispatch({ type: 'wordmark-shown' })
        if (target === 'indexing') enterIndexing()
        else go(target)
      } finally {
        routing.current = false
      }
    },
    [user, accountKnown, needsProfileConfirmation, enterIndexing, go, dispatch],
  )

  // A session that exists (or appears) while the sign-in step shows moves the wizard on, unless a
  // password reset is in progress.
  useEffect(() => {
    if (step !== 'login' || targetRef.current !== 'login' || !accountKnown) return
    void route()
  }, [step, targetRef, accountKnown, route])

  useEffect(() => {
    if (step === 'login' && targetRef.current === 'login' && user && needsProfileConfirmation)
      go('profile-confirmation')
  }, [step, targetRef, user, needsProfileConfirmation, go])

  // The account's e-mail fills an empty e-mail field once it is known.
  const accountEmail = user?.email ?? ''
  useEffect(() => {
    dispatch({ type: 'account-email', email: accountEmail })
  }, [accountEmail, dispatch])

  const connect = useCallback(async () => {
    if (!isConnection(values) || model.current.connecting) return
    dispatch({ type: 'connect-started' })
    let identity: CurrentUserDto
    try {
      await testValues(values)
      await storeValues(values, 'none')
      identity = await getCurrentUser()
    } catch (failure) {
      dispatch({ type: 'connect-failed', message: errorMessage(failure) })
      return
    }
    upsertVaultCopy(user?.id, values, '[setup] Vault upsert failed:')
    dispatch({ type: 'connected', jiraUser: identity })
    go('confirm')
    setTimeout(() => dispatch({ type: 'connect-settled' }), CONNECTING_HOLD_MS)
  }, [values, user, go, dispatch])

  // Enter anywhere in the window connects while the credentials show.
  useEffect(() => {
    if (step !== 'credentials') return
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || model.current.connecting || stepRef.current !== 'credentials') return
      event.preventDefault()
      void connect()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [step, stepRef, connect])

  const proceed = async () => {
    if (checkInFlight.current) return
    checkInFlight.current = true
    dispatch({ type: 'extension-reset' })
    const heartbeat = await readHeartbeat()
    if (heartbeat > 0 && heartbeat >= startedAt.current) {
      enterIndexing()
      return
    }
    checkInFlight.current = false
    go('extension')
  }

  // The extension step looks for a live report every 3 s; the first one moves on to indexing.
  useEffect(() => {
    if (step !== 'extension') return
    let live = true
    const timer = setInterval(() => {
      void readHeartbeat().then((heartbeat) => {
        if (live && stepRef.current === 'extension' && isLiveHeartbeat(heartbeat)) enterIndexing()
      })
    }, EXTENSION_POLL_MS)
    return () => {
      live = false
      clearInterval(timer)
    }
  }, [step, stepRef, enterIndexing])

  const complete = useCallback(() => {
    if (completed.current) return
    completed.current = true
    onComplete()
  }, [onComplete])

  let content: ReactNode = null
  switch (step) {
    case 'login':
      content = (
        <SignInScreen
          onAuthenticated={() => {
            void route()
          }}
          logoAnimated={wordmarkShown}
        />
      )
      break
    case 'profile-confirmation':
      content = (
        <CompleteProfileForm
          onConfirmed={() => {
            void route(true)
          }}
        />
      )
      break
    case 'credentials-type':
      content = (
        <Stack gap="lg" w="100%" maw={400} align="stretch">
          <KolvexLogoFull height={72} style={{ alignSelf: 'center' }} />
          <ConnectionProviderPicker onSelect={() => go('credentials')} />
        </Stack>
      )
      break
    case 'credentials':
      content = (
        <Stack gap="md" w="100%" maw={400} data-testid="credentials-step">
          <KolvexLogoFull height={48} style={{ alignSelf: 'center' }} />
          <ConnectionFields
            values={values}
            onChange={(next) => dispatch({ type: 'values', values: next })}
            focusEmail={values.email === ''}
          />
          <LoadingButton
            loading={connecting}
            disabled={!isConnection(values)}
            onClick={() => {
              void connect()
            }}
          >
            Connect
          </LoadingButton>
          <Button variant="subtle" color="neutral" onClick={() => go('extension')}>
            Skip for now
          </Button>
        </Stack>
      )
      break
    case 'confirm':
      content = (
        <Stack gap="lg" align="center" data-testid="confirm-step">
          <Title order={2} ta="center">
            Is this your <em style={{ color: 'var(--kv-primary-500)' }}>beautiful</em> self?
          </Title>
          <Stack
            gap={6}
            align="center"
            p="lg"
            style={{ border: '1px solid var(--kv-divider)', borderRadius: 16, minWidth: 260 }}
          >
            <div style={{ position: 'relative', width: 64, height: 64 }}>
              <JiraAvatar user={jiraUser} size={64} />
              <div
                style={{ position: 'absolute', right: -18, bottom: -14, width: TROPHY_BOX, height: TROPHY_BOX }}
                data-testid="trophy"
              >
                <TrophyAnimation key={trophyRun} />
              </div>
            </div>
            <Text fw={600} mt="xs">
              {jiraUser?.displayName ?? ''}
            </Text>
            <Text size="sm" c="dimmed">
              {values.email}
            </Text>
          </Stack>
          <Button
            onClick={() => {
              void proceed()
            }}
          >
            Proceed
          </Button>
          <Button
            variant="subtle"
            color="neutral"
            onClick={() => {
              dispatch({ type: 'identity-left' })
              go('credentials')
            }}
          >
            Back to connection setup
          </Button>
        </Stack>
      )
      break
    case 'extension':
      content = (
        <ExtensionStep
          state={extension}
          onState={(update) => dispatch({ type: 'extension', update })}
          onContinue={enterIndexing}
          showMessage={showMessage}
        />
      )
      break
    case 'indexing':
      content = null
      break
  }

  return (
    <Stack
      gap={0}
      h="100vh"
      style={{ background: 'var(--kv-bg-body)', borderRadius: 12, overflow: 'hidden' }}
      data-testid="setup-wizard"
      data-step={step}
    >
      <TitleBar hideMaximize />
      <div style={{ position: 'relative', flex: 1, minHeight: 0, overflow: 'hidden' }}>
        {step === 'indexing' && (
          <IndexingStep palette={palette} refreshStarted={refreshStarted} onComplete={complete} />
        )}
        <div
          style={{
            position: 'relative',
            height: '100%',
            overflowY: 'auto',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            padding: 24,
            opacity: visible ? 1 : 0,
            transition: 'opacity 0.2s',
            pointerEvents: visible && step !== 'indexing' ? undefined : 'none',
          }}
        >
          {content}
        </div>
      </div>
      <SnackbarArea>
        <Snackbar message={errorText} colour="danger" hideAfterMs={MESSAGE_MS} onHide={hideError} />
        <Snackbar message={successText} colour="success" hideAfterMs={MESSAGE_MS} onHide={hideSuccess} />
      </SnackbarArea>
    </Stack>
  )
}
