import { Component, type ErrorInfo, type ReactNode } from 'react'
import { reportRenderError } from '../telemetry/errorReporting'
import { CompactFallback, FullFallback } from './Fallbacks'

interface Props {
  children?: ReactNode
  /** The small fallback, for narrow windows. */
  compact?: boolean
}

interface State {
  error: unknown
  failed: boolean
}

/** Shows its children until one throws while rendering; from then on a fallback, until the page reloads. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null, failed: false }

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true }
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[ErrorBoundary] Unhandled render error:', error)
    console.error('[ErrorBoundary] Component stack:', info.componentStack)
    reportRenderError(error, info.componentStack ?? '')
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children
    return this.props.compact ? <CompactFallback error={this.state.error} /> : <FullFallback error={this.state.error} />
  }
}
