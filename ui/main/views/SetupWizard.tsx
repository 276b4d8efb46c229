// The first-run flow. Until the set-up wizard is built, this clearly marked stand-in shows the account
// screens (sign-in, registration, password reset, the browser sign-in and the profile of a provider's
// user); once a user is signed in it restores the Jira connection the hosted vault keeps (as the
// wizard does), then completes.
import { Stack } from '@mantine/core'
import { useEffect, useRef } from 'react'
import { saveConfig } from '../../shared/commands/client'
import { getJiraCredentials } from '../../shared/hosted/vault'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { TitleBar } from '../../shared/ui/TitleBar'
import { useAuth } from '../auth/AuthProvider'
import { CompleteProfileForm, SignInScreen } from '../signin'

export interface SetupWizardProps {
  /** The flow is done: the user is signed in (and Jira connected where a connection could be had). */
  onComplete: () => void
}

/** Saves the connection kept in the hosted vault, if any; every failure is ignored. */
export async function restoreVaultConnection(userId: string): Promise<boolean> {
  try {
    const kept = await getJiraCredentials(userId)
    if (!kept) return false
    await saveConfig(kept.atlassian_url, kept.email, kept.token, null, null)
    return true
  } catch (error) {
    console.warn('[vault] restoring the Jira connection failed:', errorMessage(error))
    return false
  }
}

const noop = () => {}

export function SetupWizard({ onComplete }: SetupWizardProps) {
  const { user, profile, isInitialized, needsPasswordReset, needsProfileConfirmation } = useAuth()
  const routed = useRef(false)
  const providerUser = user !== null && (user.app_metadata.provider ?? 'email') !== 'email'
  // A provider's user goes on once the profile is known (read, or confirmed in the form).
  const ready = isInitialized && user !== null && !needsPasswordReset && !needsProfileConfirmation && (!providerUser || profile !== null)

  useEffect(() => {
    if (!ready || !user || routed.current) return
    routed.current = true
    void restoreVaultConnection(user.id).then(() => onComplete())
  }, [ready, user, onComplete])

  return (
    <Stack gap={0} h="100vh" style={{ background: 'var(--kv-bg-body)', borderRadius: 12 }} data-testid="setup-wizard">
      <TitleBar hideMaximize />
      <Stack align="center" justify="center" style={{ flex: 1, overflow: 'auto' }} py="md">
        {user && needsProfileConfirmation
          ? <CompleteProfileForm onConfirmed={noop} />
          : <SignInScreen onAuthenticated={noop} logoAnimated={false} />}
      </Stack>
    </Stack>
  )
}
