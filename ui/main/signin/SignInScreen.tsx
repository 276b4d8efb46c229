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
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react'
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
import { useCountdown } from './useCountdown'

export interface SignInScreenProps {
  /** Called after a password sign-in or a confirmed registration succeeded. */
  onAuthenticated: () => void
  /** The wordmark was already shown animated in this flow: draw it still. */
  logoAnimated: boolean
}

const card: CSSProperties = { width: 380, maxWidth: 'calc(100vw - 32px)' }

/**
 * What a step says until the user leaves it: the address of a sign-up already has an account (on
 * "login"), or a code went to the address less than the service's interval ago (on a code step).
 */
type StepNotice =
  { step: SignInStep; kind: 'existing-account'; email: string } | { step: SignInStep; kind: 'code-recently-sent' }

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
  const [step, setStep] = useState<SignInStep>('login')
  const [visible, setVisible] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const [success, setSuccess] = useState<string | null>(null)
  const [notice, setNotice] = useState<StepNotice | null>(null)

  const [loginEmail, setLoginEmail] = useState('')
  const [loginPassword, setLoginPassword] = useState('')
  const [loginBusy, setLoginBusy] = useState(false)

  const [regEmail, setRegEmail] = useState('')
  const [regPhone, setRegPhone] = useState('')
  const [regPassword, setRegPassword] = useState('')
  const [regConfirm, setRegConfirm] = useState('')
  const [termsAccepted, setTermsAccepted] = useState(false)
  const [regBusy, setRegBusy] = useState(false)

  const [verifyEmail, setVerifyEmail] = useState('')
  const [verifyCode, setVerifyCode] = useState('')
  const [verifyBusy, setVerifyBusy] = useState(false)
  const [verifyResendBusy, setVerifyResendBusy] = useState(false)
  const [verifyCountdown, restartVerifyCountdown] = useCountdown()

  const [resetEmail, setResetEmail] = useState('')
  const [resetSendBusy, setResetSendBusy] = useState(false)
  const [resetCode, setResetCode] = useState('')
  const [resetVerifyBusy, setResetVerifyBusy] = useState(false)
  const [resetResendBusy, setResetResendBusy] = useState(false)
  const [resetCountdown, restartResetCountdown] = useCountdown()
  const [newPassword, setNewPassword] = useState('')
  const [newConfirm, setNewConfirm] = useState('')
  const [updateBusy, setUpdateBusy] = useState(false)

  const fail = useCallback((failure: unknown) => setError(errorMessage(failure)), [])
  const clearError = useCallback(() => setError(null), [])
  const clearSuccess = useCallback(() => setSuccess(null), [])
  const browser = useBrowserSignIn(fail, clearError)

  // The service refuses a second code to one address within its interval. When that is the failure,
  // the code step says so and its countdown runs for the seconds the service named; true then.
  const waitForEarlierCode = useCallback(
    (failure: unknown, codeStep: SignInStep, restartCountdown: (seconds: number) => void) => {
      const left = codeIntervalLeft(failure)
      if (left === null) return false
      restartCountdown(Math.max(left, 1))
      setNotice({ step: codeStep, kind: 'code-recently-sent' })
      return true
    },
    [],
  )

  // Step changes fade out, then show the new step. A second change during the fade replaces the
  // first, so two quick clicks never leave two steps' worth of state behind.
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const goTo = useCallback((next: SignInStep) => {
    if (fadeTimer.current !== null) clearTimeout(fadeTimer.current)
    setVisible(false)
    fadeTimer.current = setTimeout(() => {
      fadeTimer.current = null
      setStep(next)
      setVisible(true)
      setError(null)
      setNotice((current) => (current?.step === next ? current : null))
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
    setLoginBusy(true)
    setError(null)
    try {
      await passwordSignIn(loginEmail, loginPassword)
      onAuthenticated()
    } catch (failure) {
      fail(failure)
    } finally {
      signingIn.current = false
      setLoginBusy(false)
    }
  }

  // Enter anywhere in the window signs in while the login step shows (also while a browser sign-in
  // waits), unless a password sign-in is already under way.
  const onEnter = useRef<() => void>(() => {})
  useEffect(() => {
    onEnter.current = () => {
      if (step === 'login' && !loginBusy) void signIn()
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
      setError(problem)
      return
    }
    setRegBusy(true)
    setError(null)
    try {
      const answer = await signUpWithEmail(regEmail, regPhone, regPassword)
      if (answer.alreadyRegistered) {
        // No code is coming: offer the way in that works for an existing account.
        setLoginEmail(regEmail)
        setResetEmail(regEmail)
        setNotice({ step: 'login', kind: 'existing-account', email: regEmail })
        goTo('login')
        return
      }
      setVerifyEmail(regEmail)
      setVerifyCode('')
      restartVerifyCountdown(RESEND_SECONDS)
      goTo('verify')
    } catch (failure) {
      // A code went to this unconfirmed address moments ago: it still counts, so go on to it.
      if (!waitForEarlierCode(failure, 'verify', restartVerifyCountdown)) {
        fail(failure)
        return
      }
      setVerifyEmail(regEmail)
      setVerifyCode('')
      goTo('verify')
    } finally {
      setRegBusy(false)
    }
  }

  const verify = async () => {
    const code = verifyCode.trim()
    if (code === '') return
    setVerifyBusy(true)
    setError(null)
    try {
      await verifySignupOtp(verifyEmail, code)
      onAuthenticated()
    } catch (failure) {
      fail(failure)
    } finally {
      setVerifyBusy(false)
    }
  }

  const resendVerification = async () => {
    setVerifyResendBusy(true)
    try {
      await resendVerificationEmail(verifyEmail)
      setSuccess('Verification code resent.')
      restartVerifyCountdown(RESEND_SECONDS)
    } catch (failure) {
      if (!waitForEarlierCode(failure, 'verify', restartVerifyCountdown)) fail(failure)
    } finally {
      setVerifyResendBusy(false)
    }
  }

  const sendReset = async () => {
    const email = resetEmail.trim()
    if (email === '') return
    setResetSendBusy(true)
    setError(null)
    try {
      await requestPasswordReset(email)
      setResetCode('')
      restartResetCountdown(RESEND_SECONDS)
      goTo('reset-code')
    } catch (failure) {
      if (!waitForEarlierCode(failure, 'reset-code', restartResetCountdown)) {
        fail(failure)
        return
      }
      setResetCode('')
      goTo('reset-code')
    } finally {
      setResetSendBusy(false)
    }
  }

  const verifyReset = async () => {
    const code = resetCode.trim()
    if (code === '') return
    setResetVerifyBusy(true)
    setError(null)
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
      setResetVerifyBusy(false)
    }
  }

  const resendReset = async () => {
    setResetResendBusy(true)
    try {
      await requestPasswordReset(resetEmail.trim())
      setSuccess('Reset code resent.')
      restartResetCountdown(RESEND_SECONDS)
    } catch (failure) {
      if (!waitForEarlierCode(failure, 'reset-code', restartResetCountdown)) fail(failure)
    } finally {
      setResetResendBusy(false)
    }
  }

  const updatePassword = async () => {
    const problem = newPasswordProblem(newPassword, newConfirm)
    if (problem !== null) {
      setError(problem)
      return
    }
    setUpdateBusy(true)
    setError(null)
    try {
      await updateAccountPassword(newPassword)
      setNeedsPasswordReset(false)
      setNewPassword('')
      setNewConfirm('')
      setSuccess('Password updated. You can now sign in.')
      goTo('login')
    } catch (failure) {
      fail(failure)
    } finally {
      setUpdateBusy(false)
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
            onChange={(event) => setLoginEmail(event.currentTarget.value)}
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
                  setResetEmail(loginEmail)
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
              onChange={(event) => setLoginPassword(event.currentTarget.value)}
            />
          </Stack>
          <LoadingButton
            type="submit"
            fullWidth
            loading={loginBusy}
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
            onChange={(event) => setRegEmail(event.currentTarget.value)}
          />
          <TextInput
            label="Phone number"
            type="tel"
            placeholder="+1 555 000 0000"
            leftSection={<IconPhone size={16} />}
            value={regPhone}
            onChange={(event) => setRegPhone(event.currentTarget.value)}
            error={phoneInvalid || undefined}
            description={phoneInvalid ? PHONE_MESSAGE : undefined}
            inputWrapperOrder={['label', 'input', 'description', 'error']}
          />
          <PasswordInput
            label="Password"
            placeholder="••••••••"
            leftSection={lock}
            value={regPassword}
            onChange={(event) => setRegPassword(event.currentTarget.value)}
          />
          <PasswordInput
            label="Confirm password"
            placeholder="••••••••"
            leftSection={lock}
            value={regConfirm}
            onChange={(event) => setRegConfirm(event.currentTarget.value)}
            error={confirmDiffers(regPassword, regConfirm) || undefined}
          />
          <Checkbox
            checked={termsAccepted}
            onChange={(event) => setTermsAccepted(event.currentTarget.checked)}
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
            loading={regBusy}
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
            onChange={setVerifyCode}
            onEnter={() => {
              void verify()
            }}
          />
          <LoadingButton
            fullWidth
            loading={verifyBusy}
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
            loading={verifyResendBusy}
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
            onChange={(event) => setResetEmail(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') void sendReset()
            }}
          />
          <LoadingButton
            fullWidth
            loading={resetSendBusy}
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
            onChange={setResetCode}
            onEnter={() => {
              void verifyReset()
            }}
          />
          <LoadingButton
            fullWidth
            loading={resetVerifyBusy}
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
            loading={resetResendBusy}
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
            onChange={(event) => setNewPassword(event.currentTarget.value)}
          />
          <PasswordInput
            label="Confirm new password"
            placeholder="••••••••"
            leftSection={lock}
            value={newConfirm}
            onChange={(event) => setNewConfirm(event.currentTarget.value)}
            error={confirmDiffers(newPassword, newConfirm) || undefined}
          />
          <LoadingButton
            fullWidth
            loading={updateBusy}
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
                  setResetEmail(notice.email)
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
