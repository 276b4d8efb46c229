// The first-run flow. Until the set-up wizard is built, this clearly marked stand-in offers the one
// step the gate cannot do without: signing in with e-mail and password. After a sign-in it restores
// the Jira connection the hosted vault keeps (as the wizard does), then completes.
import { Alert, Button, Paper, PasswordInput, Stack, Text, TextInput } from '@mantine/core'
import { useState, type FormEvent } from 'react'
import { saveConfig } from '../../shared/commands/client'
import { passwordSignIn } from '../../shared/hosted/accountApi'
import { getJiraCredentials } from '../../shared/hosted/vault'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { KolvexLogoFull } from '../../shared/ui/Logo'
import { TitleBar } from '../../shared/ui/TitleBar'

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

export function SetupWizard({ onComplete }: SetupWizardProps) {
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)

  const submit = async (event: FormEvent) => {
    event.preventDefault()
    setBusy(true)
    setError(null)
    try {
      const answer = await passwordSignIn(email.trim(), password)
      const userId = answer.session?.user.id ?? answer.user?.id
      if (!answer.session || !userId) throw new Error('Confirm your account first')
      await restoreVaultConnection(userId)
      onComplete()
    } catch (failure) {
      setError(errorMessage(failure).replace(/^Error: /, ''))
      setBusy(false)
    }
  }

  return (
    <Stack gap={0} h="100vh" style={{ background: 'var(--kv-bg-body)', borderRadius: 12 }} data-testid="setup-wizard">
      <TitleBar hideMaximize />
      <Stack align="center" justify="center" style={{ flex: 1 }}>
        <KolvexLogoFull height={36} />
        <Paper component="form" onSubmit={(event: FormEvent<HTMLFormElement>) => { void submit(event) }} p="lg" w={340} withBorder>
          <Stack gap="sm">
            <Text size="xs" c="dimmed" data-testid="setup-placeholder">Set-up preview: sign in to continue.</Text>
            <TextInput label="Email" type="email" value={email} onChange={(e) => setEmail(e.currentTarget.value)} autoFocus required />
            <PasswordInput label="Password" value={password} onChange={(e) => setPassword(e.currentTarget.value)} required />
            {error && <Alert color="danger" p="xs">{error}</Alert>}
            <Button type="submit" loading={busy}>Sign in</Button>
          </Stack>
        </Paper>
      </Stack>
    </Stack>
  )
}
