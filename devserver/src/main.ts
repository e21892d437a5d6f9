import { buildApp } from './app.ts';
import { configFromEnv } from './config.ts';

const config = configFromEnv();
const { app } = await buildApp(config);
const shutdown = () => {
  app.close().then(() => process.exit(0), () => process.exit(1));
};
process.on('SIGINT', shutdown);
process.on('SIGTERM', shutdown);
try {
  await app.listen({ host: config.host, port: config.port });
  process.stderr.write(`[vantor-devserver] 服务已起 http://${config.host}:${config.port}/ (data ${config.dataDir}, auto-approve ${config.autoApprove ? 'on' : 'off'})\n`);
} catch (err) {
  process.stderr.write(`[vantor-devserver] cannot listen on ${config.host}:${config.port}: ${(err as Error).message}\n`);
  process.exit(1);
}
