import { startPage } from "@/shell/startPage";
import RotationApp from "./RotationApp.vue";

void startPage(RotationApp);
