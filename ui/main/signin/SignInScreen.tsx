// The account screens of the first run: sign in, create an account, confirm it with the e-mailed
// code, ask for a reset code, enter it, set a new password; and the browser sign-in with Google or
// Apple. Everything typed lives in this component only and is gone when it unmounts; the session
// itself is taken up by the account session provider, and the set-up wizard decides what follows.
import {
  Alert,
  Anchor,
  Box,
  Checkbox,
  Divider,
  Group,
  PasswordInput,
  Stack,
  Text,
  TextInput,
  Title,
} from '@mantine/core'
import { IconLock, IconMail, IconPhone } from '@tabler/icons-react'
import { useCallback, useEffect, useReducer, useRef, type CSSProperties, type ReactNode } from 'react'
import {
  passwordSignIn,
  requestPasswordReset,
  resendVerificationEmail,
  signUpWithEmail,
  updateAccountPassword,
  verifyRecoveryOtp,
  verifySignupOtp,
} from '../../shared/hosted/accountApi'
import { codeIntervalLeft } from '../../shared/hosted/port'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { LoadingButton } from '../../shared/ui/LoadingButton'
import { KolvexLogoFull } from '../../shared/ui/Logo'
import { Snackbar, SnackbarArea } from '../../shared/ui/Snackbar'
import { isValidPhone, PHONE_MESSAGE } from '../../shared/validation/phone'
import { useAuth } from '../auth/AuthProvider'
import { BrowserSignIn, useBrowserSignIn } from './BrowserSignIn'
import { CodeField } from './CodeField'
import {
  canCreateAccount,
  CODE_RECENTLY_SENT,
  confirmDiffers,
  existingAccountNotice,
  isCompleteCode,
  newPasswordProblem,
  registerProblem,
  resendLabel,
  RESEND_SECONDS,
  SIGN_IN_MESSAGE_MS,
  STEP_FADE_MS,
  type SignInStep,
} from './rules'
import { INITIAL_SIGN_IN, reduceSignIn, type SignInFields, type SignInRequest } from './signInModel'
import { useCountdown } from './useCountdown'

export interface SignInScreenProps {
  /** Called after a password sign-in or a confirmed registration succeeded. */
  onAuthenticated: () => void
  /** The wordmark was already shown animated in this flow: draw it still. */
  logoAnimated: boolean
}

const card: CSSProperties = { width: 380, maxWidth: 'calc(100vw - 32px)' }

function StepTitle({ children }: { children: ReactNode }) {
  return (
    <Title order={3} ta="center" fz={20} fw={600}>
      {children}
    </Title>
  )
}

function CodeSentText({ email, ending }: { email: string; ending: string }) {
  return (
    <Text size="sm" c="dimmed" ta="center">
      We sent a 6-digit code to{' '}
      <Text span fw={700} c="var(--kv-text-primary)">
        {email}
      </Text>
      {ending}
    </Text>
  )
}

function MailBadge() {
  return (
    <Box
      style={{
        width: 56,
        height: 56,
        borderRadius: '50%',
        display: 'grid',
        placeItems: 'center',
        margin: '0 auto',
        background: 'var(--kv-primary-softBg)',
        color: 'var(--kv-primary-solidBg)',
      }}
    >
      <IconMail size={26} />
    </Box>
  )
}

export function SignInScreen({ onAuthenticated, logoAnimated }: SignInScreenProps) {
  const { setNeedsPasswordReset } = useAuth()
  const [state, dispatch] = useReducer(reduceSignIn, INITIAL_SIGN_IN)
  const { step, visible, error, success, notice, fields, termsAccepted, busy } = state
  const { loginEmail, loginPassword, regEmail, regPhone, regPassword, regConfirm } = fields
  const { verifyEmail, verifyCode, resetEmail, resetCode, newPassword, newConfirm } = fields
  const [verifyCountdown, restartVerifyCountdown] = useCountdown()
  const [resetCountdown, restartResetCountdown] = useCountdown()

  /** The change handler of a text field: what was typed becomes the field's value. */
  const edit = (field: keyof SignInFields) => (value: string) => dispatch({ type: 'edit', field, value })
  const typed = (field: keyof SignInFields) => (event: { currentTarget: { value: string } }) =>
    edit(field)(event.currentTarget.value)
  const started = (request: SignInRequest) => dispatch({ type: 'started', request })
  const ended = (request: SignInRequest) => dispatch({ type: 'ended', request })

  const fail = useCallback((failure: unknown) => dispatch({ type: 'failed', message: errorMessage(failure) }), [])
  const clearError = useCallback(() => dispatch({ type: 'error-hidden' }), [])
  const clearSuccess = useCallback(() => dispatch({ type: 'success-hidden' }), [])
  const browser = useBrowserSignIn(fail, clearError)

  // The service refuses a second code to one address within its interval. When that is the failure,
  // the code step says so and its countdown runs for the seconds the service named; true then.
  const waitForEarlierCode = useCallback(
    (failure: unknown, codeStep: SignInStep, restartCountdown: (seconds: number) => void) => {
      const left = codeIntervalLeft(failure)
      if (left === null) return false
      restartCountdown(Math.max(left, 1))
      dispatch({ type: 'notice', notice: { step: codeStep, kind: 'code-recently-sent' } })
      return true
    },
    [],
  )

  // Step changes fade out, then show the new step. A second change during the fade replaces the
  // first, so two quick clicks never leave two steps' worth of state behind.
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const goTo = useCallback((next: SignInStep) => {
    if (fadeTimer.current !== null) clearTimeout(fadeTimer.current)
    dispatch({ type: 'fading' })
    fadeTimer.current = setTimeout(() => {
      fadeTimer.current = null
      dispatch({ type: 'step-shown', step: next })
    }, STEP_FADE_MS)
  }, [])
  useEffect(
    () => () => {
      if (fadeTimer.current !== null) clearTimeout(fadeTimer.current)
    },
    [],
  )

  // One password sign-in at a time: Enter on the focused button would otherwise start a second.
  const signingIn = useRef(false)
  const signIn = async () => {
    if (loginEmail === '' || loginPassword === '' || signingIn.current) return
    signingIn.current = true
    started('login')
    try {
      await passwordSignIn(loginEmail, loginPassword)
      onAuthenticated()
    } catch (failure) {
      fail(failure)
    } finally {
      signingIn.current = false
      ended('login')
    }
  }

  // Enter anywhere in the window signs in while the login step shows (also while a browser sign-in
  // waits), unless a password sign-in is already under way.
  const onEnter = useRef<() => void>(() => {})
  useEffect(() => {
    onEnter.current = () => {
      if (step === 'login' && !busy.login) void signIn()
    }
  })
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Enter') onEnter.current()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])

  const registerFields = { email: regEmail, phone: regPhone, password: regPassword, confirm: regConfirm, termsAccepted }
  const register = async () => {
    if (regEmail === '' || regPhone === '' || regPassword === '' || regConfirm === '') return
    const problem = registerProblem(registerFields)
    if (problem !== null) {
      dispatch({ type: 'failed', message: problem })
      return
    }
    started('register')
    try {
      const answer = await signUpWithEmail(regEmail, regPhone, regPassword)
      if (answer.alreadyRegistered) {
        // No code is coming: offer the way in that works for an existing account.
        dispatch({ type: 'address-has-account', email: regEmail })
        goTo('login')
        return
      }
      dispatch({ type: 'signup-code-expected' })
      restartVerifyCountdown(RESEND_SECONDS)
      goTo('verify')
    } catch (failure) {
      // A code went to this unconfirmed address moments ago: it still counts, so go on to it.
      if (!waitForEarlierCode(failure, 'verify', restartVerifyCountdown)) {
        fail(failure)
        return
      }
      dispatch({ type: 'signup-code-expected' })
      goTo('verify')
    } finally {
      ended('register')
    }
  }

  const verify = async () => {
    const code = verifyCode.trim()
    if (code === '') return
    started('verify')
    try {
      await verifySignupOtp(verifyEmail, code)
      onAuthenticated()
    } catch (failure) {
      fail(failure)
    } finally {
      ended('verify')
    }
  }

  const resendVerification = async () => {
    started('verify-resend')
    try {
      await resendVerificationEmail(verifyEmail)
      dispatch({ type: 'succeeded', message: 'Verification code resent.' })
      restartVerifyCountdown(RESEND_SECONDS)
    } catch (failure) {
      if (!waitForEarlierCode(failure, 'verify', restartVerifyCountdown)) fail(failure)
    } finally {
      ended('verify-resend')
    }
  }

  const sendReset = async () => {
    const email = resetEmail.trim()
    if (email === '') return
    started('reset-send')
    try {
      await requestPasswordReset(email)
      dispatch({ type: 'reset-code-expected' })
      restartResetCountdown(RESEND_SECONDS)
      goTo('reset-code')
    } catch (failure) {
      if (!waitForEarlierCode(failure, 'reset-code', restartResetCountdown)) {
        fail(failure)
        return
      }
      dispatch({ type: 'reset-code-expected' })
      goTo('reset-code')
    } finally {
      ended('reset-send')
    }
  }

  const verifyReset = async () => {
    const code = resetCode.trim()
    if (code === '') return
    started('reset-verify')
    // Set before the call: a good recovery code signs the user in, and the flow must stay here
    // until the new password is set.
    setNeedsPasswordReset(true)
    try {
      await verifyRecoveryOtp(resetEmail.trim(), code)
      goTo('reset-password')
    } catch (failure) {
      setNeedsPasswordReset(false)
      fail(failure)
    } finally {
      ended('reset-verify')
    }
  }

  const resendReset = async () => {
    started('reset-resend')
    try {
      await requestPasswordReset(resetEmail.trim())
      dispatch({ type: 'succeeded', message: 'Reset code resent.' })
      restartResetCountdown(RESEND_SECONDS)
    } catch (failure) {
      if (!waitForEarlierCode(failure, 'reset-code', restartResetCountdown)) fail(failure)
    } finally {
      ended('reset-resend')
    }
  }

  const updatePassword = async () => {
    const problem = newPasswordProblem(newPassword, newConfirm)
    if (problem !== null) {
      dispatch({ type: 'failed', message: problem })
      return
    }
    started('update-password')
    try {
      await updateAccountPassword(newPassword)
      setNeedsPasswordReset(false)
      dispatch({ type: 'password-updated' })
      goTo('login')
    } catch (failure) {
      fail(failure)
    } finally {
      ended('update-password')
    }
  }

  const cancelReset = () => {
    setNeedsPasswordReset(false)
    goTo('login')
  }

  const mail = <IconMail size={16} />
  const lock = <IconLock size={16} />
  const phoneInvalid = regPhone !== '' && !isValidPhone(regPhone)

  let content: ReactNode
  switch (step) {
    case 'login':
      content = (
        <Stack gap="md">
          <TextInput
            label="Email"
            type="email"
            placeholder="you@example.com"
            leftSection={mail}
            autoFocus
            data-autofocus
            value={loginEmail}
            onChange={typed('loginEmail')}
          />
          <Stack gap={4}>
            <Group justify="space-between" gap={0}>
              <Text component="label" htmlFor="signin-password" size="sm" fw={500}>
                Password
              </Text>
              <Anchor
                component="button"
                type="button"
                size="xs"
                onClick={() => {
                  edit('resetEmail')(loginEmail)
                  goTo('forgot-password')
                }}
              >
                Forgot password?
              </Anchor>
            </Group>
            <PasswordInput
              id="signin-password"
              aria-label="Password"
              placeholder="••••••••"
              leftSection={lock}
              value={loginPassword}
              onChange={typed('loginPassword')}
            />
          </Stack>
          <LoadingButton
            type="submit"
            fullWidth
            loading={busy.login}
            disabled={loginEmail === '' || loginPassword === '' || browser.waiting}
            onClick={() => {
              void signIn()
            }}
          >
            Sign in
          </LoadingButton>
          <Divider label="or" labelPosition="center" />
          <BrowserSignIn state={browser} />
          <Text size="sm" ta="center" c="dimmed">
            Don't have an account?{' '}
            <Anchor component="button" type="button" size="sm" onClick={() => goTo('register')}>
              Create one
            </Anchor>
          </Text>
        </Stack>
      )
      break
    case 'register':
      content = (
        <Stack gap="sm">
          <StepTitle>Create an account</StepTitle>
          <TextInput
            label="Email"
            type="email"
            placeholder="you@example.com"
            leftSection={mail}
            autoFocus
            value={regEmail}
            onChange={typed('regEmail')}
          />
          <TextInput
            label="Phone number"
            type="tel"
            placeholder="+1 555 000 0000"
            leftSection={<IconPhone size={16} />}
            value={regPhone}
            onChange={typed('regPhone')}
            error={phoneInvalid || undefined}
            description={phoneInvalid ? PHONE_MESSAGE : undefined}
            inputWrapperOrder={['label', 'input', 'description', 'error']}
          />
          <PasswordInput
            label="Password"
            placeholder="••••••••"
            leftSection={lock}
            value={regPassword}
            onChange={typed('regPassword')}
          />
          <PasswordInput
            label="Confirm password"
            placeholder="••••••••"
            leftSection={lock}
            value={regConfirm}
            onChange={typed('regConfirm')}
            error={confirmDiffers(regPassword, regConfirm) || undefined}
          />
          <Checkbox
            checked={termsAccepted}
            onChange={(event) => dispatch({ type: 'terms', accepted: event.currentTarget.checked })}
            label={
              <>
                I agree to the{' '}
                <Anchor component="span" size="sm">
                  Terms of Service
                </Anchor>
              </>
            }
          />
          <LoadingButton
            fullWidth
            loading={busy.register}
            disabled={!canCreateAccount(registerFields)}
            onClick={() => {
              void register()
            }}
          >
            Create account
          </LoadingButton>
          <Divider label="or" labelPosition="center" />
          <BrowserSignIn state={browser} />
          <Text size="sm" ta="center" c="dimmed">
            Already have an account?{' '}
            <Anchor component="button" type="button" size="sm" onClick={() => goTo('login')}>
              Sign in
            </Anchor>
          </Text>
        </Stack>
      )
      break
    case 'verify':
      content = (
        <Stack gap="md">
          <MailBadge />
          <StepTitle>Enter verification code</StepTitle>
          <CodeSentText email={verifyEmail} ending=". Enter it below to confirm your account." />
          <CodeField
            value={verifyCode}
            onChange={edit('verifyCode')}
            onEnter={() => {
              void verify()
            }}
          />
          <LoadingButton
            fullWidth
            loading={busy.verify}
            disabled={!isCompleteCode(verifyCode)}
            onClick={() => {
              void verify()
            }}
          >
            Verify
          </LoadingButton>
          <LoadingButton
            variant="subtle"
            fullWidth
            loading={busy['verify-resend']}
            disabled={verifyCountdown > 0}
            onClick={() => {
              void resendVerification()
            }}
          >
            {resendLabel(verifyCountdown)}
          </LoadingButton>
          <Anchor component="button" type="button" size="sm" ta="center" onClick={() => goTo('login')}>
            Back to sign in
          </Anchor>
        </Stack>
      )
      break
    case 'forgot-password':
      content = (
        <Stack gap="md">
          <StepTitle>Reset your password</StepTitle>
          <Text size="sm" c="dimmed" ta="center">
            Enter your email and we'll send you a reset link.
          </Text>
          <TextInput
            label="Email"
            type="email"
            placeholder="you@example.com"
            leftSection={mail}
            autoFocus
            value={resetEmail}
            onChange={typed('resetEmail')}
            onKeyDown={(event) => {
              if (event.key === 'Enter') void sendReset()
            }}
          />
          <LoadingButton
            fullWidth
            loading={busy['reset-send']}
            disabled={resetEmail.trim() === ''}
            onClick={() => {
              void sendReset()
            }}
          >
            Send verification
          </LoadingButton>
          <Anchor component="button" type="button" size="sm" ta="center" onClick={() => goTo('login')}>
            Back to sign in
          </Anchor>
        </Stack>
      )
      break
    case 'reset-code':
      content = (
        <Stack gap="md">
          <MailBadge />
          <StepTitle>Enter reset code</StepTitle>
          <CodeSentText email={resetEmail.trim()} ending=". Enter it below to set a new password." />
          <CodeField
            value={resetCode}
            onChange={edit('resetCode')}
            onEnter={() => {
              void verifyReset()
            }}
          />
          <LoadingButton
            fullWidth
            loading={busy['reset-verify']}
            disabled={!isCompleteCode(resetCode)}
            onClick={() => {
              void verifyReset()
            }}
          >
            Verify
          </LoadingButton>
          <LoadingButton
            variant="subtle"
            fullWidth
            loading={busy['reset-resend']}
            disabled={resetCountdown > 0}
            onClick={() => {
              void resendReset()
            }}
          >
            {resendLabel(resetCountdown)}
          </LoadingButton>
          <Anchor component="button" type="button" size="sm" ta="center" onClick={cancelReset}>
            Cancel
          </Anchor>
        </Stack>
      )
      break
    case 'reset-password':
      content = (
        <Stack gap="md">
          <StepTitle>Set new password</StepTitle>
          <PasswordInput
            label="New password"
            placeholder="••••••••"
            leftSection={lock}
            autoFocus
            value={newPassword}
            onChange={typed('newPassword')}
          />
          <PasswordInput
            label="Confirm new password"
            placeholder="••••••••"
            leftSection={lock}
            value={newConfirm}
            onChange={typed('newConfirm')}
            error={confirmDiffers(newPassword, newConfirm) || undefined}
          />
          <LoadingButton
            fullWidth
            loading={busy['update-password']}
            disabled={newPassword === '' || newConfirm === ''}
            onClick={() => {
              void updatePassword()
            }}
          >
            Update password
          </LoadingButton>
          <Anchor component="button" type="button" size="sm" ta="center" onClick={cancelReset}>
            Cancel
          </Anchor>
        </Stack>
      )
      break
  }

  return (
    <Stack align="center" gap="lg" data-testid="sign-in-screen" data-step={step}>
      <KolvexLogoFull height={72} animated={!logoAnimated} />
      <Box
        style={{
          ...card,
          opacity: visible ? 1 : 0,
          transition: `opacity ${STEP_FADE_MS / 1000}s`,
          pointerEvents: visible ? 'auto' : 'none',
        }}
        data-visible={visible}
      >
        {notice?.step === step && (
          <Alert color="primary" variant="light" p="xs" mb="md" role="status" data-testid="sign-in-notice">
            <Text size="sm">
              {notice.kind === 'existing-account' ? existingAccountNotice(notice.email) : CODE_RECENTLY_SENT}
            </Text>
            {notice.kind === 'existing-account' && (
              <Anchor
                component="button"
                type="button"
                size="sm"
                mt={4}
                onClick={() => {
                  edit('resetEmail')(notice.email)
                  goTo('forgot-password')
                }}
              >
                Reset password
              </Anchor>
            )}
          </Alert>
        )}
        {content}
      </Box>
      <SnackbarArea>
        <Snackbar message={error} colour="danger" hideAfterMs={SIGN_IN_MESSAGE_MS} onHide={clearError} />
        <Snackbar message={success} colour="success" hideAfterMs={SIGN_IN_MESSAGE_MS} onHide={clearSuccess} />
      </SnackbarArea>
    </Stack>
  )
}
