import { invoke } from './bridge';

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The chosen path, or null when the user cancels. */
export const saveDialog = (defaultPath: string, filters: FileFilter[]) =>
  invoke<string | null>('dialog.save', { defaultPath, filters });

export const openDialog = (filters: FileFilter[]) => invoke<string | null>('dialog.open', { multiple: false, filters });
