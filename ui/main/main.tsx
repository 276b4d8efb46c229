import '../shared/telemetry/buildInfo'
import '@mantine/core/styles.css'
import '../shared/theme/global.css'
import '../shared/theme/theme.css'
import { installPageHostedService } from '../shared/hosted/client'
import { startMainPage } from './app/startMainPage'

installPageHostedService()
startMainPage()
