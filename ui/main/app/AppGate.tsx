// The gate of the main window: the splash while the session and the Jira connection are checked, the
// first-run flow without a session, and the main shell otherwise. It enters the main application once
// per signed-in run, restores a missing Jira connection from the hosted vault, and follows
// "config-changed".
//
// The connection is forgotten at sign-out by the account session's guarded sign-out (which sends or
// keeps what is unsent first), and after a lost session only once nothing unsent remains; the gate
// itself forgets nothing, it only starts over.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useNativeEvent } from '../../shared/bridge/useNativeEvent'
import { enterMainApp, hasConfig } from '../../shared/commands/client'
import { ToastProvider } from '../../shared/ui/Toast'
import { useAuth } from '../auth/AuthProvider'
import { restoreFromVault } from '../connections/store'
import { resetKeptRuns } from '../drafts/keepDrafts'
import { MainShell } from '../shell/MainShell'
import { OfflinePill } from '../shell/OfflinePill'
import { SetupWizard } from '../wizard/SetupWizard'
import { Splash } from './Splash'

type Tri = 'pending' | 'yes' | 'no'

async function connected(): Promise<'yes' | 'no'> {
  try {
    return (await hasConfig()) ? 'yes' : 'no'
  } catch {
    return 'no'
  }
}

const noop = () => {}

export function AppGate() {
  const { isInitialized, session, user } = useAuth()
  const [jiraConnected, setJiraConnected] = useState<Tri>('pending')
  const [needsFlow, setNeedsFlow] = useState<Tri>('pending')
  const [flowDone, setFlowDone] = useState(false)
  const entered = useRef(false)
  const hadSession = useRef(false)
  const restoringFor = useRef<string | null>(null)
  /** Rises with each reset, so that an answer of a check made before it is dropped. */
  const run = useRef(0)

  const checkConnection = useCallback(() => {
    const asked = run.current
    void connected().then((answer) => {
      if (run.current === asked) setJiraConnected(answer)
    })
  }, [])

  // 1. Once the session is known: the flow without one, else the connection check.
  useEffect(() => {
    if (!isInitialized || needsFlow !== 'pending') return
    setNeedsFlow(session ? 'no' : 'yes')
    if (session) checkConnection()
  }, [isInitialized, needsFlow, session, checkConnection])

  // 2. Every "config-changed" asks again.
  useNativeEvent('config-changed', () => checkConnection())

  // 3. The session went after having been there: start over (splash, then the flow).
  useEffect(() => {
    if (session) {
      hadSession.current = true
      return
    }
    if (!hadSession.current) return
    hadSession.current = false
    run.current += 1
    entered.current = false
    restoringFor.current = null
    resetKeptRuns()
    setJiraConnected('pending')
    setNeedsFlow('pending')
    setFlowDone(false)
  }, [session])

  // 4. Signed in without a local connection: the one the hosted vault keeps, if any, is saved (when
  // its address passes the address rule); its "config-changed" then brings the shell to connected.
  // Failures are logged only.
  const userId = user?.id ?? null
  useEffect(() => {
    if (!session || !userId || jiraConnected !== 'no' || needsFlow !== 'no') return
    if (restoringFor.current === userId) return
    restoringFor.current = userId
    void restoreFromVault(userId)
  }, [session, userId, jiraConnected, needsFlow])

  // 5. Once per signed-in run.
  useEffect(() => {
    if (!isInitialized || !session || needsFlow !== 'no' || entered.current) return
    entered.current = true
    enterMainApp().catch((error: unknown) => console.warn('[shell] enter_main_app failed:', error))
  }, [isInitialized, session, needsFlow])

  const completeFlow = useCallback(async () => {
    entered.current = true
    try {
      await enterMainApp()
    } catch (error) {
      console.warn('[shell] enter_main_app failed:', error)
    }
    setJiraConnected('yes')
    setFlowDone(true)
  }, [])

  if (!isInitialized || needsFlow === 'pending') return <Splash />
  if (needsFlow === 'yes' && !flowDone)
    return (
      <SetupWizard
        onComplete={() => {
          void completeFlow()
        }}
      />
    )
  if (jiraConnected === 'pending') return <Splash />
  return (
    <ToastProvider>
      <MainShell jiraConnected={jiraConnected === 'yes'} onForgotConfig={noop} />
      <OfflinePill />
    </ToastProvider>
  )
}
