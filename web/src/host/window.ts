import { invoke, listen } from './bridge';

const label = 'main';

export interface PhysicalSize {
  width: number;
  height: number;
}

export const showWindow = () => invoke<void>('window.show', { label });
export const maximizeWindow = () => invoke<void>('window.maximize', { label });
export const setWindowSize = (width: number, height: number) => invoke<void>('window.setSize', { label, width, height });
export const isMaximized = () => invoke<boolean>('window.isMaximized', { label });
export const isMinimized = () => invoke<boolean>('window.isMinimized', { label });
export const innerSize = () => invoke<PhysicalSize>('window.innerSize', { label });
export const scaleFactor = () => invoke<number>('window.scaleFactor', { label });
export const onResized = (handler: (size: PhysicalSize) => void) =>
  listen('window.resized', (p) => handler(p as PhysicalSize));
