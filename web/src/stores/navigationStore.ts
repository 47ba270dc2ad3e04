// The main window's navigation store lives with the shared helpers; pages may import it from here.
export { navigationStore, type NavigationState } from "../helpers/navigationStore";
