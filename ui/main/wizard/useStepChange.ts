// The step change: the content fades out (pointer input off), and 200 ms later the new step is set and
// fades in. Only the latest request completes: two quick changes never show two steps one after the
// other, the second simply replaces the first.
import { useCallback, useEffect, useRef, useState } from 'react'
import type { WizardStep } from './steps'

export const STEP_FADE_MS = 200

export function useStepChange(first: WizardStep) {
  const [step, setStep] = useState<WizardStep>(first)
  const [visible, setVisible] = useState(true)
  const stepRef = useRef(first)
  /** The step asked for last (or shown, when nothing is pending). */
  const targetRef = useRef(first)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)

  const go = useCallback((next: WizardStep) => {
    targetRef.current = next
    if (timer.current !== null) clearTimeout(timer.current)
    setVisible(false)
    timer.current = setTimeout(() => {
      timer.current = null
      stepRef.current = next
      setStep(next)
      setVisible(true)
    }, STEP_FADE_MS)
  }, [])

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current)
    },
    [],
  )

  return { step, visible, go, stepRef, targetRef }
}
