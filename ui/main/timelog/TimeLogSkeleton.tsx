import { Skeleton } from '@mantine/core'

/** Six placeholder rows, fading from full to a tenth, while a period loads. */
export function TimeLogSkeleton() {
  return (
    <div data-testid="timelog-skeleton">
      {Array.from({ length: 6 }, (_, i) => (
        <Skeleton key={i} height={46} radius={10} mb={6} style={{ opacity: 1 - (i * 0.9) / 5 }} />
      ))}
    </div>
  )
}
