import { invoke } from './bridge';

// The page's Notification interface is the host's replacement; these reach the host directly.
export const hostPermissionGranted = () => invoke<boolean>('notification.isPermissionGranted');
export const hostRequestPermission = () => invoke<string>('notification.requestPermission');
