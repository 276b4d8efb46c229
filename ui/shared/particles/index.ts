export { ParticleBackground, type ParticleBackgroundHandle, type ParticleBackgroundProps } from './ParticleBackground'
export { BLOW_AWAY_NOMINAL_MS, particleColors, PARTICLE_RINGS } from './swirl'
